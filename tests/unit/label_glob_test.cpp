/*
 * Tests Glob::compile and Glob::matches against a table of pattern, label and expected result, and
 * checks that malformed character classes are refused when compiling. A match must cover the whole
 * label and is case-sensitive. A * takes any run of characters, including none, and a ? takes one
 * character. Bracket classes take single members, ranges, and ! to negate.
 */
#include <gtest/gtest.h>

#include "base/glob.h"

namespace dorvexa {
namespace {

struct GlobCase {
    const char* pattern;
    const char* label;
    bool matches;
};

class LabelGlob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(LabelGlob, Matches) {
    const GlobCase& c = GetParam();
    const auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error().message;
    EXPECT_EQ(glob->text(), c.pattern);
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs \"" << c.label << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelGlob,
    ::testing::Values(
        // A literal pattern is the exact label, case and all.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "MAIN", false}, GlobCase{"main", "main ", false},
        GlobCase{"main", " main", false}, GlobCase{"main", "mainx", false},
        GlobCase{"main", "xmain", false}, GlobCase{"main", "mai", false},
        GlobCase{"main", "splash", false}, GlobCase{"main", "", false}, GlobCase{"*", "", true},
        GlobCase{"*", "update-progress", true}, GlobCase{"**", "anything", true},
        GlobCase{"*-progress", "update-progress", true}, GlobCase{"*-progress", "progress", false},
        GlobCase{"a*b*c", "abc", true}, GlobCase{"a*b*c", "aXXbYYc", true},
        GlobCase{"a*b*c", "acb", false}, GlobCase{"a*b*c", "abcbc", true},
        GlobCase{"a*c", "abcd", false}, GlobCase{"m?in", "main", true},
        GlobCase{"m?in", "min", false}, GlobCase{"?", "\xc3\xa9", true},
        GlobCase{"??", "\xc3\xa9", false}, GlobCase{"[ms]ain", "sain", true},
        GlobCase{"[ms]ain", "rain", false}, GlobCase{"[!m]ain", "main", false},
        GlobCase{"[!m]ain", "sain", true}, GlobCase{"w[0-9]", "w7", true},
        GlobCase{"w[0-9]", "wa", false}, GlobCase{"[]]", "]", true}, GlobCase{"[a-]", "-", true},
        GlobCase{"[*]", "*", true}, GlobCase{"[*]", "x", false}));

// Refused here are an unclosed class, a class cut off by the end of the pattern, and a range whose
// ends are reversed.
TEST(LabelGlobCompile, RefusesMalformedClasses) {
    EXPECT_FALSE(Glob::compile("[abc"));
    EXPECT_FALSE(Glob::compile("main["));
    EXPECT_FALSE(Glob::compile("[z-a]"));
}

}  // namespace
}  // namespace dorvexa
