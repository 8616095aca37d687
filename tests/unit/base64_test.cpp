/*
 * Tests decode_base64, a strict standard-alphabet decoder that requires padding, and
 * decode_base64_text, which trims surrounding white space, decodes, and refuses bytes that are not
 * valid UTF-8. The tests pin the strict decoder's offset wording. They also show that the "base64
 * 解码失败" prefix appears on the text decoder's UTF-8 error but not on a decoder error passed through
 * it.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvexa {
namespace {

TEST(DecodeBase64, DecodesStandardAlphabetWithPadding) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Covers every padding length: two "=" for one byte, one "=" for two bytes, none for three.
    // "+/+/" checks the two symbols that are neither letters nor digits.
    const Case cases[] = {
        {"", ""},        {"Zg==", "f"},          {"Zm8=", "fo"},
        {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/+/", std::string("\xfb\xff\xbf", 3)},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
    }
}

TEST(DecodeBase64, RefusesWhatAStrictDecoderRefuses) {
    // Each case is input that a lenient decoder might accept: missing or short padding, nonzero
    // unused bits, white space anywhere, symbols from another alphabet, data after the padding,
    // and control bytes or bytes above 0x7F.
    const char* cases[] = {
        "Zg",      // padding missing
        "Zm8",     // padding missing
        "Zg=",     // padding short
        "Zh==",    // unused bits not zero
        "Zm9v\n",  // white space inside (only decode_base64_text trims)
        " Zm9v",
        "Zm 9v",
        "Zm9v*g==",  // not in the alphabet
        "-_-_",      // the URL-safe alphabet
        "Zg==Zg==",  // data after the padding
        "Zg===",
        "I\xd7\xfa\xdf",  // bytes above 0x7F, which libsodium's table reads as "/"
        "Zm9v\x80g==",
        "Zm9vZ\xff==",
        "\xc0\xc0\xc0\xc0",
        "Zm9v\x01g==",
        "Zm9v\x7fg==",
    };
    for (const char* text : cases) {
        auto decoded = decode_base64(text);
        EXPECT_FALSE(decoded) << text;
        if (!decoded) {
            EXPECT_FALSE(decoded.error().message.empty());
        }
    }
}

// The offset is a zero-based byte index. In "Zm9v*g==" the '*' is the fifth byte, at offset 4; in
// the second string the 0xE4 byte sits at offset 6.
TEST(DecodeBase64, SaysWhereABadCharacterIs) {
    auto decoded = decode_base64("Zm9v*g==");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, "invalid base64: unexpected character at offset 4");
    auto high = decode_base64("Zm9vYm\xe4y");
    ASSERT_FALSE(high);
    EXPECT_EQ(high.error().message, "invalid base64: unexpected character at offset 6");
}

// Each of the last four characters of "Zm9vYmFy" is replaced in turn by every byte outside the
// alphabet, so no position escapes the check. "=" is skipped because it is padding.
TEST(DecodeBase64, EveryByteOutsideTheAlphabetIsRefusedInEveryPosition) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (alphabet.find(c) != std::string::npos || c == '=')
            continue;
        for (std::size_t at = 0; at < 4; ++at) {
            std::string text = "Zm9vYmFy";
            text[4 + at] = c;
            EXPECT_FALSE(decode_base64(text)) << "byte " << byte << " at " << 4 + at;
        }
    }
}

TEST(DecodeBase64Text, TrimsSurroundingWhiteSpace) {
    // The trailing U+3000 is trimmed too, so trimming covers that non-ASCII space as well as ASCII
    // white space.
    auto decoded = decode_base64_text(" \t\r\n aGVsbG8= \n\xE3\x80\x80");  // ends with U+3000
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, "hello");
}

TEST(DecodeBase64Text, DecodesUtf8Text) {
    auto decoded = decode_base64_text("5Lit5paH");  // "中文"
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, "\xE4\xB8\xAD\xE6\x96\x87");
}

// A decoder error passes through without the prefix; the next test shows the prefix on the UTF-8
// error.
TEST(DecodeBase64Text, DecoderErrorHasNoPrefix) {
    auto decoded = decode_base64_text("not base64!");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message.find("base64 解码失败"), std::string::npos);
}

TEST(DecodeBase64Text, BytesThatAreNotUtf8AreRefused) {
    // "/w==" decodes to the single byte 0xFF, which cannot start a UTF-8 sequence, so the error
    // points at offset 0.
    auto decoded = decode_base64_text("/w==");  // 0xFF
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, "base64 解码失败: invalid UTF-8 sequence at byte offset 0");
}

}  // namespace
}  // namespace dorvexa
