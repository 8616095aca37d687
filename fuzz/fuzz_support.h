#pragma once

// What the fuzz targets share: cutting one input into several, and a check that stops the
// run (libFuzzer then keeps the input as a crash) when a property does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace dorvexa::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator`; the last piece is whatever follows the last one.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

// The text before the first `separator`, and the rest after it (all of it when none).
struct Halves {
    std::string_view first;
    std::string_view second;
};
inline Halves halves(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Standard base64 with padding, written plainly as the second opinion on the decoder.
inline std::string encode_base64(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}
template <class Bytes>
std::string encode_base64(const Bytes& bytes) {
    return encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "[fuzz] property does not hold: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace dorvexa::fuzz

#define FUZZ_REQUIRE(condition)                                               \
    do {                                                                      \
        if (!(condition))                                                     \
            ::dorvexa::fuzz::property_failed(#condition, __FILE__, __LINE__); \
    } while (false)
