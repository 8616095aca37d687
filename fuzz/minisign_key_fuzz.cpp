// Minisign public-key files: an accepted file is one comment line and the key's base64, and
// the key written out again in minisign's own form reads back the same.

#include <vector>

#include "base/minisign.h"
#include "fuzz_support.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto key = minisign::parse_public_key(fuzz::as_text(data, size));
    if (!key)
        return 0;
    std::vector<std::uint8_t> bytes = {'E', 'd'};
    bytes.insert(bytes.end(), key->key_id.begin(), key->key_id.end());
    bytes.insert(bytes.end(), key->key.begin(), key->key.end());
    const std::string file = "untrusted comment: minisign public key " +
                             minisign::key_id_text(key->key_id) + "\n" +
                             fuzz::encode_base64(bytes) + "\n";
    auto again = minisign::parse_public_key(file);
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(again->key_id == key->key_id && again->key == key->key);
    FUZZ_REQUIRE(minisign::key_id_text(key->key_id).size() == 16);
    return 0;
}
