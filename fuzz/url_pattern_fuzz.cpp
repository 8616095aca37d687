// URL patterns: the input is a pattern, a line feed, then an address. Matching a text and
// matching the parser's view of it must agree (the text path parses into fixed storage
// first), and a plain address taken as a pattern matches itself.

#include "base/url.h"
#include "base/url_pattern.h"
#include "fuzz_support.h"

using namespace dorvexa;

namespace {

// Whether the canonical address reads as plain text when taken as a pattern: no pattern
// syntax, no ":name", no query (a "?" is a modifier).
bool is_plain_pattern_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::string_view("*?+\\(){}").find(c) != std::string_view::npos)
            return false;
        if (c == ':' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' ||
                next == '$')
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [pattern_text, address] = fuzz::halves(fuzz::as_text(data, size), '\n');
    auto parsed = parse_url(address);
    if (auto pattern = UrlPattern::compile(pattern_text)) {
        const bool by_text = pattern->matches(address);
        const bool by_view = parsed && pattern->matches(view_of(*parsed));
        FUZZ_REQUIRE(by_text == by_view);
    }
    // A URL without a host whose path starts with "//" is written with "/." before it, which a
    // pattern would take as part of the path.
    if (parsed && is_plain_pattern_text(parsed->text) &&
        (!parsed->host.empty() || !parsed->path.starts_with("//"))) {
        auto itself = UrlPattern::compile(parsed->text);
        if (itself)
            FUZZ_REQUIRE(itself->matches(parsed->text));
    }
    return 0;
}
