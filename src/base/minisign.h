#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvexa::minisign {

// An Ed25519 public key with its minisign key id, from a public-key file: an untrusted
// comment line, then the base64 of "Ed", the 8-byte key id and the 32-byte key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A signature file: an untrusted comment line, the base64 of "ED" (Ed25519 over the
// BLAKE2b-512 hash of the data), the key id and the 64-byte signature, a "trusted comment: "
// line, and the base64 of the 64-byte global signature over the signature and the comment.
struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Both parsers accept LF and CR LF line ends and trailing empty lines.
Result<PublicKey> parse_public_key(std::string_view file_text);
// A legacy signature ("Ed", the data signed without a prehash) is refused with its own error.
Result<Signature> parse_signature(std::string_view file_text);

// Checks the key id, the signature over the data's BLAKE2b-512 hash, then the global
// signature that binds the trusted comment.
Result<void> verify(const PublicKey& key, const Signature& signature,
                    std::span<const std::uint8_t> data);

// A key id as minisign prints it: the 8 bytes as a little-endian number in upper-case hex.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace dorvexa::minisign
