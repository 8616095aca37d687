/*
 * Tests parsing of public key and signature files and verification of signatures, using signatures
 * made by minisign_sign from the update test fixtures. Each test signs kData or empty data with
 * the fixture secret key. It then edits whole lines of the four-line signature file or the
 * two-line key file, or bytes inside one base64 line, and checks the refusal. verify_text chains
 * parsing and verification against the fixture public key, so one call yields either kind of
 * error.
 */
#include "base/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

using testing::minisign_sign;
using testing::read_file;
using testing::to_bytes;

const std::string kData = "the package bytes\n\x01\x02\x03";

// Splits on LF only, so CRs stay in the lines. A final LF adds no empty line because the loop
// stops when start reaches the end: "a\nb\n" gives a and b, and "" gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

// Ends every line with eol, the last one included, so join(lines_of(t)) gives back t when t ended
// in a newline.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string out;
    for (const auto& l : lines)
        out += l + eol;
    return out;
}

// Re-encodes a base64 line after `edit` changed its bytes.
std::string edit_base64(const std::string& line, const std::function<void(std::string&)>& edit) {
    // Decoding, editing and encoding again keeps the line valid base64, so parsing gets past
    // decoding and reaches the length or content checks on the bytes.
    auto bytes = decode_base64(line);
    EXPECT_TRUE(bytes);
    std::string raw(bytes->begin(), bytes->end());
    edit(raw);
    return testing::base64_encode(raw);
}

minisign::PublicKey test_key() {
    auto key = minisign::parse_public_key(read_file(testing::test_public_key_file()));
    EXPECT_TRUE(key) << key.error().message;
    return *key;
}

// A parse failure is returned unchanged, so callers see parse and verification errors through the
// same Result.
Result<void> verify_text(const std::string& signature_text, const std::string& data) {
    auto sig = minisign::parse_signature(signature_text);
    if (!sig)
        return std::unexpected(sig.error());
    return minisign::verify(test_key(), *sig, to_bytes(data));
}

TEST(Minisign, ParsesThePublicKeyFile) {
    const auto key = test_key();
    EXPECT_EQ(minisign::key_id_text(key.key_id), "259802EAFC85949F");
}

TEST(Minisign, VerifiesASignatureMadeByMinisign) {
    const std::string sig = minisign_sign(kData, testing::test_secret_key_file());
    auto parsed = minisign::parse_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1700000000\tfile:package");
    auto verified = minisign::verify(test_key(), *parsed, to_bytes(kData));
    EXPECT_TRUE(verified) << verified.error().message;
}

TEST(Minisign, VerifiesEmptyData) {
    const std::string sig = minisign_sign("", testing::test_secret_key_file());
    auto verified = verify_text(sig, "");
    EXPECT_TRUE(verified) << verified.error().message;
}

TEST(Minisign, AcceptsCrLfFiles) {
    const std::string sig = minisign_sign(kData, testing::test_secret_key_file());
    // Every line of both the signature and the key is rewritten with CRLF, so the parsers have to
    // cope with the CR left at each line end.
    auto verified = verify_text(join(lines_of(sig), "\r\n"), kData);
    EXPECT_TRUE(verified) << verified.error().message;
    std::string pub = join(lines_of(read_file(testing::test_public_key_file())), "\r\n");
    EXPECT_TRUE(minisign::parse_public_key(pub));
}

TEST(Minisign, RefusesDataWithOneByteChanged) {
    const std::string sig = minisign_sign(kData, testing::test_secret_key_file());
    std::string changed = kData;
    // Flipping the low bit of one byte keeps the length but changes the data, which only the
    // signature check can notice.
    changed[3] ^= 0x01;
    auto verified = verify_text(sig, changed);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "the signature does not match the data");
}

TEST(Minisign, RefusesASignatureOfAnotherKey) {
    testing::TempDir dir;
    const auto [other_pub, other_key] = testing::minisign_new_key_pair(dir.path());
    const std::string sig = minisign_sign(kData, other_key);
    auto verified = verify_text(sig, kData);
    ASSERT_FALSE(verified);
    // A key pair made fresh in a temporary directory has its own key id, so the refusal names the
    // key id of the trusted key instead.
    EXPECT_NE(verified.error().message.find("not with the trusted key 259802EAFC85949F"),
              std::string::npos)
        << verified.error().message;

    // The same key id with another key's bytes is caught by the signature itself.
    auto other = minisign::parse_public_key(read_file(other_pub));
    ASSERT_TRUE(other);
    auto parsed = minisign::parse_signature(minisign_sign(kData, testing::test_secret_key_file()));
    ASSERT_TRUE(parsed);
    // Giving the other key the signature's key id gets past the key id comparison, leaving only
    // the signature check to refuse.
    other->key_id = parsed->key_id;
    EXPECT_FALSE(minisign::verify(*other, *parsed, to_bytes(kData)));
}

TEST(Minisign, RefusesALegacySignatureWithItsOwnError) {
    const std::string sig = minisign_sign(kData, testing::test_secret_key_file(), {.legacy = true});
    // The decoded signature line begins with a two-byte algorithm tag. The legacy option yields
    // the tag checked here, which parse_signature refuses with a message of its own.
    ASSERT_EQ(decode_base64(lines_of(sig)[1]).value()[1], 'd');  // minisign wrote "Ed"
    auto parsed = minisign::parse_signature(sig);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("legacy signature (Ed)"), std::string::npos)
        << parsed.error().message;
}

TEST(Minisign, RefusesAChangedTrustedComment) {
    auto lines = lines_of(minisign_sign(kData, testing::test_secret_key_file()));
    // The third line is the trusted comment. Changing it leaves the data signature valid but
    // breaks the global signature, which covers the signature together with the comment.
    lines[2] = "trusted comment: timestamp:1700000001\tfile:package";
    auto verified = verify_text(join(lines), kData);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message,
              "the global signature does not match the signature and its trusted comment");
}

TEST(Minisign, RefusesAChangedGlobalSignature) {
    auto lines = lines_of(minisign_sign(kData, testing::test_secret_key_file()));
    // Flipping one bit of a decoded byte keeps the global signature's length, so the refusal comes
    // from the check itself, with the same message as an edited comment.
    lines[3] = edit_base64(lines[3], [](std::string& b) { b[10] ^= 0x40; });
    auto verified = verify_text(join(lines), kData);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message,
              "the global signature does not match the signature and its trusted comment");
}

TEST(Minisign, RefusesWrongLengths) {
    const auto lines = lines_of(minisign_sign(kData, testing::test_secret_key_file()));
    struct Case {
        int line;
        std::function<void(std::string&)> edit;
        std::string error_part;
    };
    // The decoded signature line must be 74 bytes and the global signature 64. One byte short or
    // over changes the count in the message: popping a byte from the signature gives 73.
    const Case cases[] = {
        {1, [](std::string& b) { b.pop_back(); }, "the signature is 73 bytes, expected 74"},
        {1, [](std::string& b) { b.push_back('x'); }, "the signature is 75 bytes, expected 74"},
        {3, [](std::string& b) { b.pop_back(); }, "the global signature is 63 bytes, expected 64"},
        {3, [](std::string& b) { b += "xx"; }, "the global signature is 66 bytes, expected 64"},
    };
    for (const auto& c : cases) {
        auto edited = lines;
        edited[c.line] = edit_base64(edited[c.line], c.edit);
        auto parsed = minisign::parse_signature(join(edited));
        ASSERT_FALSE(parsed) << c.error_part;
        EXPECT_NE(parsed.error().message.find(c.error_part), std::string::npos)
            << parsed.error().message;
    }

    const auto pub_lines = lines_of(read_file(testing::test_public_key_file()));
    // The decoded key line must be 42 bytes, so one byte fewer or more gives 41 or 43 in the
    // message.
    for (int delta : {-1, 1}) {
        auto edited = pub_lines;
        edited[1] = edit_base64(edited[1], [delta](std::string& b) {
            if (delta < 0)
                b.pop_back();
            else
                b.push_back('x');
        });
        auto key = minisign::parse_public_key(join(edited));
        ASSERT_FALSE(key);
        EXPECT_NE(
            key.error().message.find(delta < 0 ? "41 bytes, expected 42" : "43 bytes, expected 42"),
            std::string::npos)
            << key.error().message;
    }
}

TEST(Minisign, RefusesMalformedFiles) {
    const auto sig = lines_of(minisign_sign(kData, testing::test_secret_key_file()));
    const auto pub = lines_of(read_file(testing::test_public_key_file()));
    struct Case {
        std::string text;
        bool is_signature;
        std::string error_part;
    };
    // Each case breaks one thing and keeps the rest intact: the line count (an empty text has no
    // lines), a comment prefix, the base64, or the algorithm tag in the first byte of a signature
    // or the second byte of a key.
    const Case cases[] = {
        {"", true, "expected 4 lines, found 0"},
        {join({sig[0], sig[1], sig[2]}), true, "expected 4 lines, found 3"},
        {join({"comment: x", sig[1], sig[2], sig[3]}), true, "not an untrusted comment"},
        {join({sig[0], sig[1], "comment: x", sig[3]}), true, "not a trusted comment"},
        {join({sig[0], "not base64!", sig[2], sig[3]}), true, "signature line: invalid base64"},
        {join({sig[0], edit_base64(sig[1], [](std::string& b) { b[0] = 'X'; }), sig[2], sig[3]}),
         true, "unsupported signature algorithm"},
        {join({pub[0]}), false, "expected 2 lines, found 1"},
        {join({"x", pub[1]}), false, "not an untrusted comment"},
        {join({pub[0], edit_base64(pub[1], [](std::string& b) { b[1] = 'D'; })}), false,
         "unsupported key algorithm"},
    };
    for (const auto& c : cases) {
        // Only the presence of error_part within the message is checked, not the whole message.
        const std::string error = c.is_signature
                                      ? minisign::parse_signature(c.text).error().message
                                      : minisign::parse_public_key(c.text).error().message;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace dorvexa
