#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvexa::platform::windows {

// One argument written so that the Windows C runtime's command-line parser (and
// CommandLineToArgvW) reads it back unchanged: left bare when it holds no space, tab, line
// break or double quote and is not empty; otherwise enclosed in double quotes, with each
// double quote escaped by a backslash and the backslashes before a double quote, or before
// the closing quote, doubled.
std::string quote_argument(std::string_view argument);

// The program and its arguments joined into one command line by the same rule.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace dorvexa::platform::windows
