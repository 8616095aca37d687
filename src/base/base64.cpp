#include "base/base64.h"

#include <sodium.h>

#include <fmt/format.h>

#include "base/utf8_text.h"

namespace dorvexa {

namespace {

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // libsodium's character table reads a byte of 0x80 and above as a digit, so the alphabet
    // is checked here before it sees the text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!in_alphabet(text[i]))
            return fail(fmt::format("invalid base64: unexpected character at offset {}", i));
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Asking for the end pointer keeps libsodium from stopping silently at a bad character:
    // we check ourselves that the whole text was consumed, and can say where it stopped.
    const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr,
                                     &length, &end, sodium_base64_VARIANT_ORIGINAL);
    const std::size_t stopped_at = end ? static_cast<std::size_t>(end - text.data()) : 0;
    const bool bad_character = stopped_at < text.size() && text[stopped_at] != '=';
    if (bad_character || (rc == 0 && stopped_at != text.size()))
        return fail(fmt::format("invalid base64: unexpected character at offset {}", stopped_at));
    if (rc != 0) {
        if (text.size() % 4 != 0)
            return fail("invalid base64: the length is not a multiple of 4");
        return fail("invalid base64: malformed final group or padding");
    }
    out.resize(length);
    return out;
}

Result<std::string> decode_base64_text(std::string_view text) {
    auto bytes = decode_base64(trim_white_space(text));
    if (!bytes)
        return std::unexpected(bytes.error());
    std::string decoded(bytes->begin(), bytes->end());
    if (auto valid = validate_utf8(decoded); !valid)
        return fail(fmt::format("base64 解码失败: {}", valid.error().message));
    return decoded;
}

}  // namespace dorvexa
