#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// A glob over labels: "*" any run of characters (none included), "?" one character,
// "[...]" one character of a class ("[a-z0-9]", "[!...]" for the complement; a "]" right
// after the opening bracket is a member). Every other character matches itself, exactly
// and with its case. Characters are UTF-8 code points. Compiled once; matching allocates
// nothing.
class Glob {
  public:
    [[nodiscard]] static Result<Glob> compile(std::string_view pattern);

    const std::string& text() const { return m_text; }
    bool matches(std::string_view label) const;

  private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { literal, any_one, any_run, one_of } kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };

    bool class_matches(const Token& token, char32_t c) const;

    std::string m_text;
    std::vector<Token> m_tokens;
};

}  // namespace dorvexa
