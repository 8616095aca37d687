#include "base/json.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace dorvexa {
namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

bool is_high_surrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low_surrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// One pass before the parser: the nesting depth, which the parser itself does not bound, and
// the offsets of surrogate escapes that have no partner, which it refuses although JSON's
// grammar allows them. Anything else malformed is left for the parser to report.
struct Scan {
    std::optional<std::size_t> too_deep_at;
    std::vector<std::size_t> lone_surrogates;  // offsets of the "\u" of each
};

Scan scan(std::string_view text, std::size_t max_depth) {
    Scan out;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '"') {
                in_string = false;
            } else if (c == '\\' && i + 1 < text.size()) {
                if (text[i + 1] != 'u') {
                    ++i;
                    continue;
                }
                const auto unit = hex4(text, i + 2);
                if (!unit) {
                    ++i;
                    continue;
                }
                if (is_high_surrogate(*unit)) {
                    const bool paired = i + 7 < text.size() && text[i + 6] == '\\' &&
                                        text[i + 7] == 'u' && hex4(text, i + 8) &&
                                        is_low_surrogate(*hex4(text, i + 8));
                    if (paired) {
                        i += 11;
                        continue;
                    }
                    out.lone_surrogates.push_back(i);
                } else if (is_low_surrogate(*unit)) {
                    out.lone_surrogates.push_back(i);
                }
                i += 5;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                out.too_deep_at = i;
                return out;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return out;
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    // The parser takes a NUL byte for the end of the text and would accept whatever came
    // before it; JSON has no place for one outside an escape.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return fail(fmt::format("a NUL byte at offset {} in the JSON text", nul));
    const Scan found = scan(text, max_depth);
    if (found.too_deep_at)
        return fail(fmt::format("the JSON text nests deeper than {} levels (at offset {})",
                                max_depth, *found.too_deep_at));
    // "\ufffd" is as long as the escape it replaces, so the parser's offsets stay the text's.
    std::string mended;
    if (!found.lone_surrogates.empty()) {
        mended.assign(text);
        for (const std::size_t at : found.lone_surrogates)
            mended.replace(at + 2, 4, "fffd");
        text = mended;
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace dorvexa
