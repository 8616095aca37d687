#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvexa {

// Succeeds when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); the error names the offset of the first bad sequence.
Result<void> validate_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The text without the Unicode white space (the White_Space property) at either end.
// Malformed bytes are not white space and stop the trimming.
std::string_view trim_white_space(std::string_view text);

}  // namespace dorvexa
