/*
 * Validates, repairs and trims UTF-8 through one decoder, decode_at, which accepts only
 * well-formed sequences and reports how long an ill-formed prefix is. validate_utf8 stops at the
 * first failure. to_utf8_lossy copies good sequences and replaces each bad prefix with U+FFFD.
 * trim_white_space decodes forward from the start and, through decode_before, backward from the
 * end.
 */
#include "base/utf8_text.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace dorvexa {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes one well-formed sequence at `pos`, or nothing. `length_of_bad` receives how many
// bytes form the maximal ill-formed prefix, so that the lossy form replaces as a unit what
// other decoders replace as a unit.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos, std::size_t* length_of_bad) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(pos);
    *length_of_bad = 1;
    if (b0 < 0x80)
        return Decoded{b0, 1};
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // Lead bytes C0, C1 and F5 to FF are refused outright. E0, ED, F0 and F4 narrow the range of
    // the second byte alone, which rules out overlong forms, surrogates and values above U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }
    // length_of_bad grows with each accepted continuation byte. So E2 82 followed by 'A' reports
    // 2: the two bytes become one U+FFFD and 'A' is decoded next. A sequence cut short by the end
    // of the text fails the same way.
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size())
            return std::nullopt;
        const std::uint8_t b = byte(pos + i);
        const std::uint8_t min = i == 1 ? lo : 0x80;
        const std::uint8_t max = i == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
        *length_of_bad = i + 1;
    }
    return Decoded{cp, need + 1};
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The start of the last code point that ends at `end`, when it is well-formed.
std::optional<Decoded> decode_before(std::string_view s, std::size_t end) {
    // Tries starts 1 to 4 bytes back and accepts only a sequence that ends exactly at end.
    // Example: for a text ending in E3 80 80 (U+3000), one and two bytes back land on continuation
    // bytes and fail, and three bytes back decodes with length 3.
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        std::size_t bad = 0;
        auto d = decode_at(s, end - back, &bad);
        if (d && d->length == back)
            return d;
    }
    return std::nullopt;
}

}  // namespace

Result<void> validate_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        auto d = decode_at(bytes, pos, &bad);
        if (!d)
            return fail(fmt::format("invalid UTF-8 sequence at byte offset {}", pos));
        pos += d->length;
    }
    return {};
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    // Reserves the input size, though each replacement may need more (3 bytes for 1).
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        if (auto d = decode_at(bytes, pos, &bad)) {
            out.append(bytes.substr(pos, d->length));
            pos += d->length;
        } else {
            out.append("\xEF\xBF\xBD");
            pos += bad;
        }
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t bad = 0;
        auto d = decode_at(text, begin, &bad);
        if (!d || !is_white_space(d->code_point))
            break;
        begin += d->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto d = decode_before(text, end);
        if (!d || !is_white_space(d->code_point))
            break;
        end -= d->length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace dorvexa
