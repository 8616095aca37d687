#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"

namespace dorvexa {
namespace {

using namespace std::string_view_literals;

struct JsonCase {
    std::string_view name;
    std::string_view text;
    bool accepted;
};

class ParseJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ParseJson, TakesTheWholeTextOrNothing) {
    const auto parsed = parse_json(GetParam().text);
    EXPECT_EQ(parsed.has_value(), GetParam().accepted);
    if (!parsed)
        EXPECT_FALSE(parsed.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseJson,
    ::testing::Values(JsonCase{"object", R"({"a": [1, "x\u0000y"]})"sv, true},
                      JsonCase{"surrounding_space", " \n{\"a\":1}\n "sv, true},
                      JsonCase{"trailing_text", "{\"a\":1} junk"sv, false},
                      JsonCase{"nul_then_text", "{\"a\":1}\0junk"sv, false},
                      JsonCase{"trailing_nuls", "{\"a\":1}\0\0\0"sv, false},
                      JsonCase{"nul_in_string", "{\"a\":\"x\0y\"}"sv, false},
                      JsonCase{"empty", ""sv, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvexa
