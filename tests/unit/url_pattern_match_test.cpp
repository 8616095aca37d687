/*
 * Checks UrlPattern, which compiles a pattern text and matches URLs given either as raw text or as
 * a view of a URL parsed by parse_url. Every match case runs both ways, the two must agree, and
 * compile must keep the source text. The suites cover the grants for service hosts, the pattern
 * syntax (wildcards, named parts, ports, escapes, left-out components), a worst case for wildcard
 * matching, agreement with the parser on long and filtered texts, and patterns that must not
 * compile, whose error must quote them.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/url_pattern.h"

namespace dorvexa {
namespace {

struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

class UrlPatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, Matches) {
    const MatchCase& c = GetParam();
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->text(), c.pattern);
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " vs " << c.url;
    // Only URLs that parse get the view check, so for "not a url" the text form alone must say no.
    if (const auto url = parse_url(c.url)) {
        EXPECT_EQ(pattern->matches(view_of(*url)), c.matches);
    }
}

// kApp allows one host over https on its default port; kSub allows any subdomain of the domain but
// not the domain itself.
constexpr const char* kApp = "https://app.dorvexa.example/*";
constexpr const char* kSub = "https://*.dorvexa.example/*";

// For kApp, a change of case and an explicit :443 still match, but another scheme or port, any
// user part, a host that only starts or ends with the allowed name, or a deeper subdomain does
// not. For kSub the wildcard needs at least one label and may span several, and the domain must
// end the host exactly.
INSTANTIATE_TEST_SUITE_P(
    ServiceGrants, UrlPatternMatch,
    ::testing::Values(
        MatchCase{kApp, "https://app.dorvexa.example/", true},
        MatchCase{kApp, "https://app.dorvexa.example", true},
        MatchCase{kApp, "https://app.dorvexa.example/new-web/welcome/page?x=1&y=2#frag", true},
        MatchCase{kApp, "HTTPS://APP.Dorvexa.Example/a", true},
        MatchCase{kApp, "https://app.dorvexa.example:443/a", true},
        MatchCase{kApp, "http://app.dorvexa.example/", false},
        MatchCase{kApp, "wss://app.dorvexa.example/", false},
        MatchCase{kApp, "https://app.dorvexa.example:8443/", false},
        MatchCase{kApp, "https://user@app.dorvexa.example/", false},
        MatchCase{kApp, "https://app.dorvexa.example@evil.test/", false},
        MatchCase{kApp, "https://app.dorvexa.example.evil.test/", false},
        MatchCase{kApp, "https://evilapp.dorvexa.example/", false},
        MatchCase{kApp, "https://x.app.dorvexa.example/", false},
        MatchCase{kApp, "not a url", false}, MatchCase{kSub, "https://app.dorvexa.example/", true},
        MatchCase{kSub, "https://other.dorvexa.example/x?y#z", true},
        MatchCase{kSub, "https://a.b.dorvexa.example/", true},
        MatchCase{kSub, "https://dorvexa.example/", false},
        MatchCase{kSub, "https://xdorvexa.example/", false},
        MatchCase{kSub, "https://a.dorvexa.example.evil.test/", false},
        MatchCase{kSub, "https://a.dorvexa.examplex/", false},
        MatchCase{kSub, "http://a.dorvexa.example/", false}));

// Beyond the inline notes: an empty search or hash in a pattern, as in docs?, matches any, while a
// given one must match exactly and leaves the other part free; an escaped \* is a literal star; a
// * port or scheme matches any; and the pattern's scheme and host are lowercased like a URL's.
INSTANTIATE_TEST_SUITE_P(
    Syntax, UrlPatternMatch,
    ::testing::Values(
        // No path, an empty path and "/" match any path; a search or hash left out matches any.
        MatchCase{"https://h.example", "https://h.example/deep/x?q#h", true},
        // An opaque path keeps "`", "^" and spaces as they are, in a URL and so in a pattern;
        // a path after "/" encodes them in both.
        MatchCase{"mailto:1`b^ d", "mailto:1`b^ d", true},
        MatchCase{"mailto:1`b", "mailto:1%60b", false}, MatchCase{"foo:/a`b", "foo:/a`b", true},
        MatchCase{"foo:/a`b", "foo:/a%60b", true},
        MatchCase{"https://h.example/", "https://h.example/deep/x", true},
        MatchCase{"https://h.example/docs", "https://h.example/docs?x=1#top", true},
        MatchCase{"https://h.example/docs", "https://h.example/docs/x", false},
        MatchCase{"https://h.example/docs?", "https://h.example/docs?x", true},
        MatchCase{"https://h.example/docs#", "https://h.example/docs#x", true},
        MatchCase{"https://h.example/docs?a=1", "https://h.example/docs?a=1#x", true},
        MatchCase{"https://h.example/docs?a=1", "https://h.example/docs?a=2", false},
        MatchCase{"https://h.example/docs?a=1", "https://h.example/docs", false},
        MatchCase{"https://h.example/docs#top", "https://h.example/docs?q#top", true},
        MatchCase{"https://h.example/docs#top", "https://h.example/docs#bottom", false},
        // The path compares in canonical form: dot segments are gone before matching.
        MatchCase{"https://h.example/docs/*", "https://h.example/docs/../admin", false},
        MatchCase{"https://h.example/docs/*", "https://h.example/x/../docs/a", true},
        MatchCase{"https://h.example/a b", "https://h.example/a%20b", true},
        // Named parts stop at the component's delimiter.
        MatchCase{"https://:sub.h.example/*", "https://a.h.example/", true},
        MatchCase{"https://:sub.h.example/*", "https://a.b.h.example/", false},
        MatchCase{"https://h.example/users/:id", "https://h.example/users/42", true},
        MatchCase{"https://h.example/users/:id", "https://h.example/users/42/x", false},
        MatchCase{"https://h.example/users/:id", "https://h.example/users/", false},
        // Ports: a given one must be the URL's; the default port is no port.
        MatchCase{"https://h.example:8443/*", "https://h.example:8443/", true},
        MatchCase{"https://h.example:8443/*", "https://h.example/", false},
        MatchCase{"https://h.example:443/*", "https://h.example/", true},
        MatchCase{"https://h.example:*/*", "https://h.example:9/", true},
        MatchCase{"*://h.example/*", "http://h.example/x", true},
        MatchCase{"*://h.example/*", "dorvexa://h.example/x", true},
        MatchCase{"HTTPS://H.Example/*", "https://h.example/", true},
        MatchCase{"https://h.example/a\\*b", "https://h.example/a*b", true},
        MatchCase{"https://h.example/a\\*b", "https://h.example/axxb", false},
        MatchCase{"https://127.0.0.1:8443/*", "https://127.0.0.1:8443/x", true},
        MatchCase{"dorvexa://localhost/*", "dorvexa://localhost/error.html", true},
        MatchCase{"mailto:*", "mailto:someone@example.com", true}));

// The text form must agree with parsing first: whatever the length, the percent-encoding that
// the canonical form adds and the tabs and line feeds that the parser drops.
// A path pattern of many wildcards against a long address that almost matches: plain
// backtracking tries a power of the address's length; the answer must come, and be right.
TEST(UrlPatternMatchText, ManyWildcardsAgainstALongAddress) {
    // Without the final g the letters a to g never appear in order, so the 3000 letters must be
    // ruled out without trying every split; appending g completes the order, and the reversed
    // seven never match.
    auto pattern = UrlPattern::compile("https://x.test/*a*b*c*d*e*f*g*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    const std::string almost = "https://x.test/" + std::string(3000, 'a') + "bcdef";
    EXPECT_FALSE(pattern->matches(almost));
    EXPECT_TRUE(pattern->matches(almost + "g"));
    EXPECT_TRUE(pattern->matches("https://x.test/abcdefg"));
    EXPECT_FALSE(pattern->matches("https://x.test/gfedcba"));
}

TEST(UrlPatternMatchText, AgreesWithTheUrlParserForLongAndFilteredInputs) {
    const auto pattern = UrlPattern::compile("https://h.example/*");
    ASSERT_TRUE(pattern);
    const std::string base = "https://h.example/";
    // The expected answer comes from parsing and then matching the view, with a failed parse
    // counting as no match. The fillers include spaces, tabs, line feeds, a lone %, a multi-byte
    // character and a control byte, so the text matcher must trim, drop and escape exactly as the
    // parser does. The loop can pass the length by up to one filler less a byte.
    for (const std::size_t length :
         {100u, 700u, 1000u, 1017u, 1020u, 1024u, 1100u, 1365u, 1400u, 2000u, 4060u, 4100u, 5000u})
        for (const char* filler :
             {"a", " ", "\t", "\n", "a\t", " \r\n", "%", "\xe4\xb8\xad", "\x01"})
            for (const char* tail : {"", "\t", "?q\t", "#\n", " junk"}) {
                std::string url = base;
                while (url.size() < length)
                    url += filler;
                url += tail;
                const auto parsed = parse_url(url);
                const bool expected = parsed && pattern->matches(view_of(*parsed));
                EXPECT_EQ(pattern->matches(std::string_view(url)), expected)
                    << "length " << url.size() << ", filler " << testing::PrintToString(filler)
                    << ", tail " << testing::PrintToString(tail);
            }
    // About a kibibyte of spaces, each "%20" in canonical form, with one tab: it matches.
    std::string url = base + std::string(1000, ' ') + "\t";
    // Each of the 1000 spaces becomes three bytes in canonical form, 3000 in all, and the trailing
    // tab is dropped, yet the text still matches.
    EXPECT_TRUE(pattern->matches(std::string_view(url)));
}

class UrlPatternRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlPatternRefused, DoesNotCompile) {
    const auto pattern = UrlPattern::compile(GetParam());
    ASSERT_FALSE(pattern) << GetParam();
    // The refused pattern must appear in the error text.
    EXPECT_NE(pattern.error().message.find(GetParam()), std::string::npos)
        << pattern.error().message;
}

// Refused: no scheme or no //, a regex group, optional and repeat modifiers, a double wildcard, a
// bracketed IPv6 host, an out-of-range or non-digit port, a trailing lone backslash, a space in
// the host, and a slash in the scheme.
INSTANTIATE_TEST_SUITE_P(Cases, UrlPatternRefused,
                         ::testing::Values("/no/scheme", "h.example/*", "https://h.example/(\\d+)",
                                           "https://h.example/{a}?", "https://h.example/:id?",
                                           "https://h.example/*+", "https://h.example/a+b",
                                           "https://h.example/**", "https://[::1]/*",
                                           "https://h.example:99999/", "https://h.example:1a/",
                                           "https://h.example/a\\", "https://a b/*",
                                           "ht/tps://h/"));

}  // namespace
}  // namespace dorvexa
