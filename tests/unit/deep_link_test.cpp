/*
 * Tests both ends of the deep link path. platform::deep_link_payload turns command-line arguments
 * into a JSON array string holding only the arguments whose scheme is listed.
 * shell::is_deep_link_payload decides whether such a string is accepted, and desktop_schemes reads
 * the scheme list out of an optional Json value. The last test links the two ends: a payload built
 * from a second start's arguments must pass the listener's check.
 */
#include "shell/deep_link.h"

#include <gtest/gtest.h>

#include "platform/deep_link_arguments.h"

namespace dorvexa {
namespace {

TEST(DeepLinkPayload, OnlyAnArrayOfAbsoluteAddressesCounts) {
    struct Case {
        std::string payload;
        bool accepted;
    };
    // Any absolute address counts, whatever its scheme (mailto, https), and it needs no "//".
    // Whitespace around the array and its tokens is allowed. Anything after the closing bracket
    // fails, including a second array, a comma or an embedded NUL byte. The NUL case uses the
    // 16-byte constructor so the NUL stays in the string.
    const Case cases[] = {
        {R"(["kelmora://open"])", true},
        {R"(["kelmora://x","https://app.dorvexa.test/a?b#c"])", true},
        {" \n\t[ \"kelmora:x\" , \"mailto:a@b.example\" ]\r\n ", true},
        {"[]", true},
        {R"(["kelmora://x"] )", true},
        {R"(["kelmora://x"] [])", false},
        {R"(["kelmora://x"],)", false},
        {R"(["kelmora://x")", false},
        {R"(["relative/path"])", false},
        {R"(["kelmora://x", "/only/a/path"])", false},
        {R"([""])", false},
        {R"(["kelmora://x", 1])", false},
        {R"([["kelmora://x"]])", false},
        {R"("kelmora://x")", false},
        {R"({"url":"kelmora://x"})", false},
        {"null", false},
        {"", false},
        {"   ", false},
        {"kelmora://x", false},
        {std::string("[\"kelmora://x\"]\0", 16), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::is_deep_link_payload(c.payload), c.accepted) << c.payload;
}

TEST(DesktopSchemes, ReadsTheDesktopPartInOrder) {
    auto two = shell::desktop_schemes(
        Json{{"desktop", Json{{"schemes", Json::array({"kelmora", "other"})}}}});
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<std::string>{"kelmora", "other"}));
    // A missing value or an object without "desktop" gives an empty list, not a failure. A
    // "schemes" that is not an array of strings, or a "desktop" that is not an object, gives
    // nullopt.
    EXPECT_EQ(shell::desktop_schemes(std::nullopt).value(), std::vector<std::string>{});
    EXPECT_EQ(shell::desktop_schemes(Json::object()).value(), std::vector<std::string>{});
    EXPECT_FALSE(shell::desktop_schemes(Json{{"desktop", Json{{"schemes", "kelmora"}}}}));
    EXPECT_FALSE(shell::desktop_schemes(Json{{"desktop", Json{{"schemes", Json::array({1})}}}}));
    EXPECT_FALSE(shell::desktop_schemes(Json{{"desktop", Json::array()}}));
}

TEST(DeepLinkArguments, PicksTheLinksOfTheSchemesInOrder) {
    const std::vector<std::string> schemes = {"kelmora"};
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> payload;
    };
    // The scheme is matched without regard to case but must equal a listed scheme exactly up to
    // the colon, so "kelmoraa", "kelmor" and ":kelmora" are dropped. Arguments keep their order.
    // When nothing matches the result is nullopt, not "[]". Quotes are JSON-escaped, and an
    // invalid byte such as 0xFF becomes the UTF-8 replacement character EF BF BD.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--verbose", "/tmp/file"}, std::nullopt},
        {{"kelmora://x"}, R"(["kelmora://x"])"},
        {{"KELMORA://Open?a=1", "https://x.example", "kelmora:y"},
         R"(["KELMORA://Open?a=1","kelmora:y"])"},
        {{"kelmoraa://x", "kelmor://x", ":kelmora"}, std::nullopt},
        {{"kelmora://\"q\";$(rm -rf /)"}, R"x(["kelmora://\"q\";$(rm -rf /)"])x"},
        {{"kelmora://\xFF"}, "[\"kelmora://\xEF\xBF\xBD\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::deep_link_payload(c.args, schemes), c.payload);
}

TEST(DeepLinkArguments, ThePayloadOfASecondStartIsAcceptedByTheListener) {
    const std::vector<std::string> schemes = {"kelmora"};
    const std::vector<std::string> args = {"kelmora://open/page?x=1"};
    auto payload = platform::deep_link_payload(args, schemes);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(shell::is_deep_link_payload(*payload));
}

}  // namespace
}  // namespace dorvexa
