#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace dorvexa::shell {

// Read by outside tools to learn which version is running; nothing in the program reads it.
inline constexpr std::string_view kRunningVersionFileName = "dorvexa-running-version.txt";

// Writes the version, with no line break, as the whole content of the running-version file in
// `temp_dir`, creating or replacing it atomically. A link there is replaced, never followed;
// a file or link of another user there is left alone (an error).
[[nodiscard]] Result<void> write_running_version_file(const std::filesystem::path& temp_dir,
                                                      std::string_view version);

}  // namespace dorvexa::shell
