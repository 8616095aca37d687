#pragma once

#include <string_view>

namespace dorvexa {

// Exit code of a fatal error (a start-up failure or a refused thread).
inline constexpr int kFatalExitCode = 1;

// Writes the text as one line to standard error and ends the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace dorvexa
