// Base64: the decoder is strict, so every text it accepts is the one canonical encoding of
// the bytes it gives, and the text form agrees with the byte form.

#include <algorithm>
#include <string>

#include "base/base64.h"
#include "base/utf8_text.h"
#include "fuzz_support.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto bytes = decode_base64(text);
    if (bytes)
        FUZZ_REQUIRE(fuzz::encode_base64(*bytes) == text);

    auto decoded = decode_base64_text(text);
    auto trimmed = decode_base64(trim_white_space(text));
    FUZZ_REQUIRE(decoded.has_value() <= trimmed.has_value());
    if (decoded) {
        FUZZ_REQUIRE(std::string(trimmed->begin(), trimmed->end()) == *decoded);
        FUZZ_REQUIRE(validate_utf8(*decoded).has_value());
    } else if (trimmed) {
        FUZZ_REQUIRE(!validate_utf8(std::string(trimmed->begin(), trimmed->end())));
        FUZZ_REQUIRE(decoded.error().message.starts_with("base64 解码失败: "));
    }
    return 0;
}
