#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace dorvexa::platform::windows {

inline constexpr std::string_view kNewExecutableName = "dorvexa_update_new.exe";
inline constexpr std::string_view kUpdateScriptName = "dorvexa_update.cmd";

// The five-line batch script that swaps a portable copy's executable once the program has
// ended: pause about a second, move the new file over the executable, start it, delete the
// script. UTF-8 without a byte-order mark, every line ending in CR LF. The paths are full
// paths as UTF-8 text.
std::string update_script(std::string_view new_executable_path, std::string_view executable_path);

// A path as it must appear between double quotes in a batch file: cmd expands %…% there
// too, so every "%" is doubled (a folder named "100%" must survive).
std::string batch_quoted_path_text(std::string_view path);

// How the script is started: "cmd" "/C" <script>, with no console window and not waited for.
ProcessSpec update_script_process(std::string_view script_path);

// The rule for the package entry that holds the new executable: its lower-cased name ends
// with ".exe" (the name may include folders).
bool is_executable_entry(std::string_view entry_name);

}  // namespace dorvexa::platform::windows
