/*
 * Compiles a glob into a token list and matches UTF-8 labels against it. compile reads the pattern
 * one code point at a time, merges runs of stars, and turns each bracket class into ranges,
 * failing on a reversed range or a missing closing bracket. matches walks tokens and label
 * together and keeps only the latest star; on a mismatch that star takes one more code point and
 * matching resumes after it. Malformed bytes decode to values above every valid code point on both
 * sides.
 */
#include "base/glob.h"

#include <fmt/format.h>

namespace dorvexa {
namespace {

// A malformed byte becomes kInvalid minus its value, e.g. 0xFF becomes 0xFFFFFF00, far above the
// largest code point, so it never equals a valid character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 code point at `pos` and advances it; a malformed byte counts as one
// character of its own, so matching stays total.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes; a continuation
    // byte such as 0x80 gets 0 and is malformed.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xe  ? 3
                         : (lead >> 3) == 0x1e ? 4
                                               : 0;
    if (length == 0 || pos + length > s.size()) {
        ++pos;
        return kInvalid - lead;
    }
    // Keeps only the lead's payload bits: 0x7f >> 2 is 0x1F for a two-byte lead, 0x0F for three,
    // 0x07 for four.
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b >> 6) != 0x2) {
            // Only the lead is consumed, so the bytes after it are decoded on their own later.
            ++pos;
            return kInvalid - lead;
        }
        c = (c << 6) | (b & 0x3f);
    }
    pos += length;
    return c;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.m_text = std::string(pattern);
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char32_t c = next_code_point(pattern, pos);
        Token token;
        if (c == '*') {
            // A run of stars is one star.
            if (!glob.m_tokens.empty() && glob.m_tokens.back().kind == Token::Kind::any_run)
                continue;
            token.kind = Token::Kind::any_run;
        } else if (c == '?') {
            token.kind = Token::Kind::any_one;
        } else if (c == '[') {
            token.kind = Token::Kind::one_of;
            if (pos < pattern.size() && pattern[pos] == '!') {
                token.negated = true;
                ++pos;
            }
            bool closed = false;
            bool first = true;
            while (pos < pattern.size()) {
                const char32_t member = next_code_point(pattern, pos);
                // A ']' right after the bracket or the '!' is a member, not the end: "[]a]"
                // matches ']' or 'a'.
                if (member == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                char32_t last = member;
                // A '-' just before ']' is a literal member, so "[a-]" holds 'a' and '-'.
                if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
                    ++pos;
                    last = next_code_point(pattern, pos);
                    if (last < member)
                        return fail(fmt::format("glob \"{}\": reversed range in a character class",
                                                pattern));
                }
                token.ranges.push_back({member, last});
            }
            if (!closed)
                return fail(fmt::format("glob \"{}\": unclosed character class", pattern));
        } else {
            token.kind = Token::Kind::literal;
            token.literal = c;
        }
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

bool Glob::class_matches(const Token& token, char32_t c) const {
    bool member = false;
    for (const Range& r : token.ranges)
        member = member || (c >= r.first && c <= r.last);
    return member != token.negated;
}

bool Glob::matches(std::string_view label) const {
    // Greedy matching with one backtrack point: the latest star.
    std::size_t t = 0, pos = 0;
    std::size_t star_token = std::string::npos, star_pos = 0;
    while (pos < label.size() || t < m_tokens.size()) {
        if (t < m_tokens.size()) {
            const Token& token = m_tokens[t];
            if (token.kind == Token::Kind::any_run) {
                star_token = t++;
                star_pos = pos;
                continue;
            }
            if (pos < label.size()) {
                std::size_t next = pos;
                const char32_t c = next_code_point(label, next);
                const bool ok = token.kind == Token::Kind::any_one ||
                                (token.kind == Token::Kind::literal && token.literal == c) ||
                                (token.kind == Token::Kind::one_of && class_matches(token, c));
                if (ok) {
                    ++t;
                    pos = next;
                    continue;
                }
            }
        }
        // With no star to widen, or a star that already covers the rest of the label, there is no
        // match.
        if (star_token == std::string::npos || star_pos >= label.size())
            return false;
        next_code_point(label, star_pos);  // the star takes one more character
        t = star_token + 1;
        pos = star_pos;
    }
    return true;
}

}  // namespace dorvexa
