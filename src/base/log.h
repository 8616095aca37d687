#pragma once

#include <string_view>

namespace dorvexa {

// Write one line (a line feed is appended) with a single write call, so lines from
// different threads never interleave.
void log_out(std::string_view line);
void log_err(std::string_view line);

}  // namespace dorvexa
