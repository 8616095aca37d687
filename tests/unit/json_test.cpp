/*
 * Tests parse_json, which either takes a whole JSON text or refuses it with a non-empty message.
 * It refuses nesting past kMaxJsonDepth, or past a smaller limit given as its second argument,
 * while reading and before any tree is built. Brackets inside strings do not count toward the
 * depth. A lone UTF-16 surrogate escape reads as the replacement character, while a high half
 * followed by a low half reads as one character. The cases run as gtest parameter lists, and
 * nested() builds bracket towers of any depth.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"

namespace dorvexa {
namespace {

using namespace std::string_view_literals;

struct JsonCase {
    std::string_view name;
    // A string_view keeps texts with embedded NUL bytes at their full length, because each sv
    // literal below takes its size from the literal and not from the first NUL.
    std::string_view text;
    bool accepted;
};

class ParseJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ParseJson, TakesTheWholeTextOrNothing) {
    const auto parsed = parse_json(GetParam().text);
    EXPECT_EQ(parsed.has_value(), GetParam().accepted);
    // Every refusal must explain itself, so an empty message fails the test even when refusal was
    // expected.
    if (!parsed) {
        EXPECT_FALSE(parsed.error().message.empty());
    }
}

// The three NUL cases check that a NUL ends neither the text nor a string: a valid document
// followed by a NUL and text, by NULs alone, or holding a raw NUL inside a string is refused.
INSTANTIATE_TEST_SUITE_P(Texts, ParseJson,
                         ::testing::Values(JsonCase{"object", R"({"a": [1, "x\u0000y"]})"sv, true},
                                           JsonCase{"surrounding_space", " \n{\"a\":1}\n "sv, true},
                                           JsonCase{"trailing_text", "{\"a\":1} junk"sv, false},
                                           JsonCase{"nul_then_text", "{\"a\":1}\0junk"sv, false},
                                           JsonCase{"trailing_nuls", "{\"a\":1}\0\0\0"sv, false},
                                           JsonCase{"nul_in_string", "{\"a\":\"x\0y\"}"sv, false},
                                           JsonCase{"empty", ""sv, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds depth copies of open, then inner, then depth copies of close: nested(3) is [[[]]], and
// nested(2, R"({"x":)", "}", "1") is {"x":{"x":1}}.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(ParseJsonDepth, TakesTheLimitAndRefusesOneLevelMore) {
    const auto deepest = parse_json(nested(kMaxJsonDepth));
    ASSERT_TRUE(deepest) << deepest.error().message;
    // What comes back can be copied and written out: that recursion is bounded by the limit.
    const Json copy = *deepest;
    EXPECT_EQ(copy.dump(), nested(kMaxJsonDepth));
    // Each repetition of {"a":[ opens two levels, so half the limit, rounded down, stays within
    // it, while one repetition more goes past it.
    EXPECT_TRUE(parse_json(nested(kMaxJsonDepth / 2, R"({"a":[)", "]}")));

    const auto deeper = parse_json(nested(kMaxJsonDepth + 1));
    ASSERT_FALSE(deeper);
    // The offset is that of the first bracket past the limit: in kMaxJsonDepth + 1 opening
    // brackets that is the last one, at index kMaxJsonDepth.
    EXPECT_EQ(deeper.error().message,
              fmt::format("the JSON text nests deeper than {} levels (at offset {})", kMaxJsonDepth,
                          kMaxJsonDepth));
    EXPECT_FALSE(parse_json(nested(kMaxJsonDepth / 2 + 1, R"({"a":[)", "]}")));
    // The second argument lowers the limit: with 3, four levels are refused and three are read.
    EXPECT_FALSE(parse_json(nested(4, "[", "]"), 3));
    EXPECT_TRUE(parse_json(nested(3, "[", "]"), 3));
}

TEST(ParseJsonDepth, AFarTooDeepTextIsRefusedWithoutBuildingIt) {
    // Deep enough that a recursive copy or write of the parsed tree would overflow the stack.
    for (const std::string& text : {nested(200000), nested(200000, R"({"x":)", "}", "1"),
                                    nested(200000, "[") /* never closed */}) {
        // The third text is never closed, yet its message still names the depth, so the limit is
        // applied while reading, before the end of the text is seen.
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find("nests deeper than"), std::string::npos);
    }
}

TEST(ParseJsonDepth, BracketsInsideTextsDoNotCount) {
    const std::string brackets(2000, '[');
    for (const std::string& text : {"[\"" + brackets + "\"]", "[\"\\\"" + brackets + "\"]",
                                    "[\"\\\\\", \"" + brackets + "\"]",
                                    "{\"" + brackets + "\": \"\\u005b" + brackets + "\"}"}) {
        const auto parsed = parse_json(text);
        EXPECT_TRUE(parsed) << text.substr(0, 12) << ": " << parsed.error().message;
    }
    // A quote that an escaped backslash leaves unescaped ends the text: the brackets after it
    // count.
    EXPECT_FALSE(parse_json("[\"\\\\\"" + nested(kMaxJsonDepth) + "]"));
}

struct SurrogateCase {
    std::string_view name;
    std::string_view text;   // a JSON string
    std::string_view value;  // its UTF-8 value
};

class ParseJsonSurrogates : public ::testing::TestWithParam<SurrogateCase> {};

TEST_P(ParseJsonSurrogates, LoneHalvesReadAsTheReplacementCharacter) {
    const auto parsed = parse_json(GetParam().text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_TRUE(parsed->is_string());
    EXPECT_EQ(parsed->get<std::string>(), GetParam().value);
}

// In lone_high_then_escape the expected value is split into two literals because a C++ hex escape
// takes every hex digit after it, so \xBD followed directly by A would be one escape. In
// two_highs_then_low the first high half is followed by another high half, so only the second high
// half pairs with the low one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseJsonSurrogates,
    ::testing::Values(SurrogateCase{"pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
                      SurrogateCase{"pair_upper_case", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
                      SurrogateCase{"lone_high_at_end", R"("ab\ud83d")", "ab\xEF\xBF\xBD"},
                      SurrogateCase{"lone_high_then_text", R"("\ud800x")", "\xEF\xBF\xBDx"},
                      SurrogateCase{"lone_high_then_escape", R"("\ud800\u0041\n")",
                                    "\xEF\xBF\xBD"
                                    "A\n"},
                      SurrogateCase{"lone_low", R"("\udc00")", "\xEF\xBF\xBD"},
                      SurrogateCase{"low_then_high", R"("\ude00\ud83d")",
                                    "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      SurrogateCase{"two_highs_then_low", R"("\ud83d\ud83d\ude00")",
                                    "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                      SurrogateCase{"escaped_backslash_is_text", R"("\\ud800")", "\\ud800"},
                      SurrogateCase{"replacement_itself", R"("\ufffd")", "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJsonSurrogatesInPlace, ALoneHalfInAKeyOrDeepInsideReadsTheSame) {
    // The key and a string two containers deep each end in a lone half, and both must come out as
    // the same bytes as a text holding the replacement character literally.
    const auto parsed = parse_json(R"({"k\ud800": [{"v": "x\udbff"}]})");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, Json::parse("{\"k\xEF\xBF\xBD\": [{\"v\": \"x\xEF\xBF\xBD\"}]}"));
    // Malformed escapes are still the parser's to refuse.
    EXPECT_FALSE(parse_json(R"("\ud80")"));
    EXPECT_FALSE(parse_json(R"("\ud800\u12")"));
    EXPECT_FALSE(parse_json(R"("\uzzzz")"));
}

}  // namespace
}  // namespace dorvexa
