/*
 * Checks the URL parser against canonical forms. parse_url returns owned parts and canonical text,
 * while parse_url_into writes into caller storage and returns views. Each accepted case runs
 * through both, and they must agree part for part. Refused inputs must fail in both forms, and the
 * buffer form must also fail when its storage is too small.
 */
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/url.h"

namespace dorvexa {
namespace {

// text is the full canonical form, port is nullopt when absent or equal to the scheme's default,
// and query and fragment tell an absent part from an empty one.
struct Parsed {
    const char* input;
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

class UrlParserCanonical : public ::testing::TestWithParam<Parsed> {};

TEST_P(UrlParserCanonical, GivesTheCanonicalParts) {
    const Parsed& c = GetParam();
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->text, c.text);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);

    // The allocation-free form gives the same parts.
    std::array<char, 512> storage;
    // Every input here fits in 512 bytes, so a failure here means the two forms disagree, not that
    // storage ran out.
    const auto view = parse_url_into(c.input, storage);
    ASSERT_TRUE(view) << c.input;
    EXPECT_EQ(view->text, url->text);
    EXPECT_EQ(view->host, url->host);
    EXPECT_EQ(view->path, url->path);
    EXPECT_EQ(view->port, url->port);
    EXPECT_EQ(view->query, url->query);
    EXPECT_EQ(view->fragment, url->fragment);
}

constexpr auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParserCanonical,
    ::testing::Values(
        Parsed{"HTTPS://App.Dorvexa.Example/A/b?x=1#F", "https://app.dorvexa.example/A/b?x=1#F",
               "https", "app.dorvexa.example", none, "/A/b", "x=1", "F"},
        Parsed{"https://app.dorvexa.example", "https://app.dorvexa.example/", "https",
               "app.dorvexa.example", none, "/", none, none},
        Parsed{"https://h.example:443/x", "https://h.example/x", "https", "h.example", none, "/x",
               none, none},
        Parsed{"http://h.example:80/", "http://h.example/", "http", "h.example", none, "/", none,
               none},
        Parsed{"http://h.example:08080/", "http://h.example:8080/", "http", "h.example", 8080, "/",
               none, none},
        Parsed{"https://h.example:/", "https://h.example/", "https", "h.example", none, "/", none,
               none},
        // The last "@" ends the user part: the host is what follows it.
        Parsed{"https://app.dorvexa.example@evil.test/", "https://app.dorvexa.example@evil.test/",
               "https", "evil.test", none, "/", none, none},
        // A backslash ends the authority of a special URL, as a slash does.
        Parsed{"https://evil.test\\@app.dorvexa.example/",
               "https://evil.test/@app.dorvexa.example/", "https", "evil.test", none,
               "/@app.dorvexa.example/", none, none},
        Parsed{"https:\\\\h.example\\p\\q", "https://h.example/p/q", "https", "h.example", none,
               "/p/q", none, none},
        Parsed{"https:///h.example/x", "https://h.example/x", "https", "h.example", none, "/x",
               none, none},
        Parsed{"https://h/b/../c/./d", "https://h/c/d", "https", "h", none, "/c/d", none, none},
        Parsed{"https://h/b/%2E%2e/c", "https://h/c", "https", "h", none, "/c", none, none},
        Parsed{"https://h/b/c/..", "https://h/b/", "https", "h", none, "/b/", none, none},
        Parsed{"https://h/..", "https://h/", "https", "h", none, "/", none, none},
        Parsed{"  https://h/ \n", "https://h/", "https", "h", none, "/", none, none},
        Parsed{"ht\ttps://h/a\nb", "https://h/ab", "https", "h", none, "/ab", none, none},
        Parsed{"https://h/a b?q=a b'#f g", "https://h/a%20b?q=a%20b%27#f%20g", "https", "h", none,
               "/a%20b", "q=a%20b%27", "f%20g"},
        Parsed{"https://h/#", "https://h/#", "https", "h", none, "/", none, ""},
        Parsed{"https://h/?", "https://h/?", "https", "h", none, "/", "", none},
        Parsed{"https://0x7f.1/", "https://127.0.0.1/", "https", "127.0.0.1", none, "/", none,
               none},
        Parsed{"https://010.0.0.1/", "https://8.0.0.1/", "https", "8.0.0.1", none, "/", none, none},
        Parsed{"https://h%41.example/", "https://ha.example/", "https", "ha.example", none, "/",
               none, none},
        Parsed{"https://[::1]:8443/", "https://[::1]:8443/", "https", "[::1]", 8443, "/", none,
               none},
        Parsed{"dorvexa://localhost/error.html", "dorvexa://localhost/error.html", "dorvexa",
               "localhost", none, "/error.html", none, none},
        Parsed{"mailto:Someone@Example.com", "mailto:Someone@Example.com", "mailto", "", none,
               "Someone@Example.com", none, none},
        Parsed{"file:///tmp/x", "file:///tmp/x", "file", "", none, "/tmp/x", none, none},
        Parsed{"file://localhost/etc", "file:///etc", "file", "", none, "/etc", none, none},
        Parsed{"foo:/.//p", "foo:/.//p", "foo", "", none, "//p", none, none}));

// Whatever the case of an escape in an opaque host, the canonical text is a fixed point.
TEST(UrlParser, AnOpaqueHostsCanonicalTextParsesToItself) {
    // Control bytes are dropped or escaped, escape digits are uppercased and letters lowercased,
    // and malformed escapes such as %zz and a lone %4 stay as written; reparsing the canonical
    // text must give back the same text and host.
    const std::pair<std::string, std::string> cases[] = {
        {"wx://\r\x05\xC6", "wx://%05%C6"},
        {"wx://%c6%Ab", "wx://%C6%AB"},
        {"dorvexa://Local%4aHost/x", "dorvexa://local%4Ahost/x"},
        {"wx://a%zz%4", "wx://a%zz%4"},
    };
    for (const auto& [input, canonical] : cases) {
        const auto url = parse_url(input);
        ASSERT_TRUE(url) << input << ": " << url.error().message;
        EXPECT_EQ(url->text, canonical) << input;
        const auto again = parse_url(url->text);
        ASSERT_TRUE(again) << url->text;
        EXPECT_EQ(again->text, url->text);
        EXPECT_EQ(again->host, url->host);
    }
}

TEST(UrlParser, UserAndPasswordArePercentEncoded) {
    // The last @ ends the user part and the first : inside it splits user from password, so the
    // password is p@ss:w, stored escaped like the space in the user name.
    const auto url = parse_url("https://us er:p@ss:w@h.example/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username, "us%20er");
    EXPECT_EQ(url->password, "p%40ss%3Aw");
    EXPECT_EQ(url->host, "h.example");
}

class UrlParserRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlParserRefuses, AnInvalidUrl) {
    EXPECT_FALSE(parse_url(GetParam())) << GetParam();
    std::array<char, 512> storage;
    EXPECT_FALSE(parse_url_into(GetParam(), storage)) << GetParam();
}

// Refused: an empty or scheme-less text, a relative path, a scheme starting with a digit, a
// special scheme with no host or only a user, a port above 65535, a non-digit or doubled port, a
// space, a non-ASCII byte or an escaped slash in the host, an IPv4 part over 255 or a fifth part,
// an unclosed bracket, and a non-hex IPv6 address.
INSTANTIATE_TEST_SUITE_P(Cases, UrlParserRefuses,
                         ::testing::Values("", "no scheme", "/relative/path", "1http://h/",
                                           "https:///", "https://user@/", "https://h:65536/",
                                           "https://h:12a/", "https://exa mple/",
                                           "https://b\xc3\xbc"
                                           "cher.example/",
                                           "https://h%2F.example/", "http://192.168.0.257/",
                                           "https://1.2.3.4.5/", "https://[::1/", "https://[g::1]/",
                                           "https://h:1:2/"));

TEST(UrlParser, TheAllocationFreeFormRefusesWhatDoesNotFit) {
    // The canonical text is 118 bytes, so 64 bytes of storage fail and 256 succeed; the path is /
    // plus 100 letters, 101 bytes.
    const std::string long_url = "https://h.example/" + std::string(100, 'a');
    std::array<char, 64> small;
    EXPECT_FALSE(parse_url_into(long_url, small));
    std::array<char, 256> enough;
    const auto view = parse_url_into(long_url, enough);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->path.size(), 101u);
}

TEST(UrlParser, DefaultPortsOfSpecialSchemes) {
    // Only special schemes have a default port; file and custom schemes give nullopt.
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("file"), std::nullopt);
    EXPECT_EQ(default_port("dorvexa"), std::nullopt);
}

}  // namespace
}  // namespace dorvexa
