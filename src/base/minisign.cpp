/*
 * Reads minisign public-key and signature files and checks a signature with libsodium. Both
 * parsers split the text into lines, check each line's prefix, base64-decode the key or signature
 * lines and check their lengths and algorithm tags. verify takes both results and the data,
 * initialising libsodium once on first use.
 */
#include "base/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/utf8_text.h"

namespace dorvexa::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A key line decodes to a 2-byte algorithm tag, the 8-byte key id and the 32-byte key, 42 bytes in
// all; a signature line decodes to the tag, the key id and a 64-byte signature, 74 bytes in all.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;

// Splits on LF, drops one CR before each LF, and drops trailing empty lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Using <= lets a text ending in LF yield a final empty line, which the loop below drops:
    // "a\r\nb\n" gives "a" and "b". An empty text gives no lines.
    while (start <= text.size()) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::string_view what) {
    // White space around the base64 is trimmed first; the decoder's message is prefixed with the
    // line that failed.
    auto bytes = decode_base64(trim_white_space(line));
    if (!bytes)
        return fail(fmt::format("{}: {}", what, bytes.error().message));
    return bytes;
}

bool ensure_sodium() {
    // The function-local static runs sodium_init once, even across threads; a negative result
    // means failure, and every later call reports it again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    std::string out;
    // Walks the bytes last to first, so the id reads as a little-endian number: bytes 01 02 … 08
    // print as 0807060504030201.
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it)
        out += fmt::format("{:02X}", *it);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() != 2)
        return fail(fmt::format("public key file: expected 2 lines, found {}", lines.size()));
    if (!lines[0].starts_with(kUntrustedPrefix))
        return fail("public key file: the first line is not an untrusted comment");
    auto bytes = decode_line(lines[1], "public key file: key line");
    if (!bytes)
        return std::unexpected(bytes.error());
    if (bytes->size() != kPublicKeyBytes)
        return fail(fmt::format("public key file: the key is {} bytes, expected {}", bytes->size(),
                                kPublicKeyBytes));
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail("public key file: unsupported key algorithm (expected Ed)");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() != 4)
        return fail(fmt::format("signature file: expected 4 lines, found {}", lines.size()));
    if (!lines[0].starts_with(kUntrustedPrefix))
        return fail("signature file: the first line is not an untrusted comment");
    auto bytes = decode_line(lines[1], "signature file: signature line");
    if (!bytes)
        return std::unexpected(bytes.error());
    if (bytes->size() != kSignatureBytes)
        return fail(fmt::format("signature file: the signature is {} bytes, expected {}",
                                bytes->size(), kSignatureBytes));
    const char algorithm[2] = {static_cast<char>((*bytes)[0]), static_cast<char>((*bytes)[1])};
    // The legacy tag is tested first so that it gets its own message; after it, any tag but ED is
    // refused.
    if (std::string_view(algorithm, 2) == "Ed")
        return fail(
            "signature file: legacy signature (Ed) over the unhashed data is not accepted; "
            "sign with the prehashed format (ED)");
    if (std::string_view(algorithm, 2) != "ED")
        return fail("signature file: unsupported signature algorithm (expected ED)");
    if (!lines[2].starts_with(kTrustedPrefix))
        return fail("signature file: the third line is not a trusted comment");
    auto global = decode_line(lines[3], "signature file: global signature line");
    if (!global)
        return std::unexpected(global.error());
    if (global->size() != kGlobalSignatureBytes)
        return fail(fmt::format("signature file: the global signature is {} bytes, expected {}",
                                global->size(), kGlobalSignatureBytes));
    Signature sig;
    std::copy_n(bytes->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(bytes->begin() + 10, 64, sig.signature.begin());
    // Only the text after the prefix is kept, and exactly that text is what verify binds through
    // the global signature.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

Result<void> verify(const PublicKey& key, const Signature& signature,
                    std::span<const std::uint8_t> data) {
    if (!ensure_sodium())
        return fail("the signature library could not be initialised");
    // The key ids are compared before any cryptography, so a signature by another key fails with
    // both ids in the message.
    if (key.key_id != signature.key_id)
        return fail(fmt::format("the signature was made with key {}, not with the trusted key {}",
                                key_id_text(signature.key_id), key_id_text(key.key_id)));
    // Unkeyed BLAKE2b at its 64-byte maximum output, the prehash that the ED form signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0) != 0)
        return fail("hashing the data failed");
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                    key.key.data()) != 0)
        return fail("the signature does not match the data");
    // The global message is the 64 signature bytes followed by the trusted comment, so a change to
    // either fails here.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return fail("the global signature does not match the signature and its trusted comment");
    return {};
}

}  // namespace dorvexa::minisign
