#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/process.h"

namespace dorvexa::platform::windows {

// The text made fit to stand between single quotes in a PowerShell command: PowerShell
// ends such a string at "'" and also at the typographic quotes U+2018, U+2019, U+201A and
// U+201B, and reads each of them doubled as one literal character, so each is doubled.
std::string quote_for_powershell(std::string_view text);

// The one-line script that creates "<product_name>.lnk" on the desktop with the
// executable as target and icon and its folder as working folder, and writes the
// shortcut's path. The paths are UTF-8 text; they are quoted here. The product name is a
// constant of the program; it is quoted too, which leaves a plain name unchanged.
std::string shortcut_script(std::string_view product_name, std::string_view executable_path,
                            std::string_view folder_path);

// "powershell" with "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
// "-Command" and the script as six arguments, with no console window.
ProcessSpec shortcut_process(std::string script);

// What the waited-for process means: an error to start or wait stays that error; a
// non-zero exit code is an error with its standard error as (lossy) UTF-8 text, possibly
// empty; exit code 0 is success.
Result<void> shortcut_outcome(const Result<ProcessOutput>& run);

}  // namespace dorvexa::platform::windows
