#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// Strict standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding required, no
// white space inside, unused bits of the last group zero). The error is the decoder's own.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Surrounding white space removed, then decoded as above; the bytes must be UTF-8, or the
// error is "base64 解码失败: {}" with the UTF-8 error's text.
Result<std::string> decode_base64_text(std::string_view text);

}  // namespace dorvexa
