#pragma once

#include <string>
#include <string_view>

namespace dorvexa::updater {

// A text as one single-quoted POSIX shell word: 'it'\''s' for it's. Safe for any bytes but
// NUL, which no path holds.
std::string shell_single_quoted(std::string_view text);

// The POSIX sh script that swaps a portable copy's executable once the program has ended:
// wait about a second, rename the new file over the executable (same folder, so the rename
// is atomic and a crash leaves either the old or the new file, never half of one), start it
// detached from the script, and remove the script.
std::string posix_update_script(std::string_view new_executable_path,
                                std::string_view executable_path, std::string_view script_path);

}  // namespace dorvexa::updater
