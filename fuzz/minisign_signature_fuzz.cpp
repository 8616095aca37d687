// Minisign signature files. A file the parser accepts writes back to one that reads the same
// and, not being made with the test key, never verifies. A genuine signature over the input
// (made here with libsodium the way minisign makes it) verifies, and no longer does once any
// one of its bytes or the data is changed.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/minisign.h"
#include "fuzz_support.h"

using namespace dorvexa;

namespace {

struct TestKey {
    minisign::PublicKey public_key;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
};

const TestKey& test_key() {
    static const TestKey key = [] {
        TestKey k;
        FUZZ_REQUIRE(sodium_init() >= 0);
        std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(k.public_key.key.data(), k.secret.data(), seed.data());
        k.public_key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
        return k;
    }();
    return key;
}

std::string signature_file(const minisign::Signature& sig) {
    std::vector<std::uint8_t> line = {'E', 'D'};
    line.insert(line.end(), sig.key_id.begin(), sig.key_id.end());
    line.insert(line.end(), sig.signature.begin(), sig.signature.end());
    return "untrusted comment: signature\n" + fuzz::encode_base64(line) +
           "\ntrusted comment: " + sig.trusted_comment + "\n" +
           fuzz::encode_base64(sig.global_signature) + "\n";
}

bool same(const minisign::Signature& a, const minisign::Signature& b) {
    return a.key_id == b.key_id && a.signature == b.signature &&
           a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

minisign::Signature sign(std::span<const std::uint8_t> data, std::string comment) {
    const TestKey& key = test_key();
    minisign::Signature sig;
    sig.key_id = key.public_key.key_id;
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.signature.data(), nullptr, hash.data(), hash.size(),
                         key.secret.data());
    sig.trusted_comment = std::move(comment);
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    crypto_sign_detached(sig.global_signature.data(), nullptr, global.data(), global.size(),
                         key.secret.data());
    return sig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const std::span<const std::uint8_t> bytes(data, size);
    const TestKey& key = test_key();

    if (auto parsed = minisign::parse_signature(text)) {
        // A comment with a line break could not have come out of one line.
        FUZZ_REQUIRE(parsed->trusted_comment.find('\n') == std::string::npos);
        if (parsed->trusted_comment.empty() || parsed->trusted_comment.back() != '\r') {
            auto again = minisign::parse_signature(signature_file(*parsed));
            FUZZ_REQUIRE(again.has_value() && same(*again, *parsed));
        }
        FUZZ_REQUIRE(!minisign::verify(key.public_key, *parsed, bytes));
    }

    // The trusted comment is the input's first line, as minisign would write it.
    std::string comment(fuzz::halves(text, '\n').first);
    while (!comment.empty() && comment.back() == '\r')
        comment.pop_back();
    const auto genuine = sign(bytes, comment);
    auto read = minisign::parse_signature(signature_file(genuine));
    FUZZ_REQUIRE(read.has_value() && same(*read, genuine));
    FUZZ_REQUIRE(minisign::verify(key.public_key, *read, bytes).has_value());
    if (size > 0) {
        std::vector<std::uint8_t> changed(bytes.begin(), bytes.end());
        changed[changed.size() / 2] ^= 0x01;
        FUZZ_REQUIRE(!minisign::verify(key.public_key, *read, changed));
        auto tampered = *read;
        tampered.signature[data[0] % 64] ^= 0x80;
        FUZZ_REQUIRE(!minisign::verify(key.public_key, tampered, bytes));
        tampered = *read;
        tampered.trusted_comment += "x";
        FUZZ_REQUIRE(!minisign::verify(key.public_key, tampered, bytes));
    }
    return 0;
}
