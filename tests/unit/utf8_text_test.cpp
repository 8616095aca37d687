/*
 * Checks the UTF-8 helpers against byte strings. It covers strict validation that reports where
 * the first bad sequence starts, lossy conversion that swaps each bad run for one replacement
 * sequence, and trimming of Unicode white space at both ends.
 */
#include "base/utf8_text.h"

#include <gtest/gtest.h>

namespace dorvexa {
namespace {

TEST(ValidateUtf8, AcceptsWellFormedAndRefusesIllFormed) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},           // é
        {"\xE4\xB8\xAD", true},       // 中
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\x80", false},              // lone continuation
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE4\xB8", false},          // truncated
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate_utf8(c.bytes).has_value(), c.valid) << testing::PrintToString(c.bytes);
}

TEST(ValidateUtf8, NamesTheOffset) {
    auto r = validate_utf8("ab\xE4\xB8");
    ASSERT_FALSE(r);
    // The offset is where the cut-off sequence starts, 2, not where the input ends, 4.
    EXPECT_EQ(r.error().message, "invalid UTF-8 sequence at byte offset 2");
}

TEST(ToUtf8Lossy, ReplacesEachMaximalBadSubpartOnce) {
    EXPECT_EQ(to_utf8_lossy("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(to_utf8_lossy("\xE2\x82"
                            "A"),
              "\xEF\xBF\xBD"
              "A");  // E2 82 is one bad unit
    EXPECT_EQ(to_utf8_lossy("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
    // Unlike the truncated E2 82 above, this overlong pair is replaced byte by byte, giving two
    // replacement sequences.
    EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");      // U+00A0, U+3000
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B is not white space
    EXPECT_EQ(trim_white_space(" \n "), "");
    // The trailing space goes but the bad byte before it stays, so trimming passes ill-formed
    // input through rather than refusing it.
    EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
}

}  // namespace
}  // namespace dorvexa
