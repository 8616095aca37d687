// The portable manifest: the input is a platform key, a line feed, then the body. Whatever
// it reads must be exactly the texts the JSON holds at those places.

#include <algorithm>

#include "base/json.h"
#include "fuzz_support.h"
#include "updater/portable_manifest.h"

using namespace dorvexa;

namespace {

std::optional<std::string> text_at(const Json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [key, body] = fuzz::halves(fuzz::as_text(data, size), '\n');
    auto manifest = updater::parse_portable_manifest(body, key, "no entry for this system");
    auto json = parse_json(body);
    if (!json) {
        FUZZ_REQUIRE(!manifest);
        return 0;
    }
    if (!manifest)
        return 0;
    FUZZ_REQUIRE(text_at(*json, "version") == manifest->version);
    const Json& entry = json->at("platforms").at(std::string(key));
    FUZZ_REQUIRE(text_at(entry, "url") == manifest->url);
    FUZZ_REQUIRE(text_at(entry, "signature") == manifest->signature);
    FUZZ_REQUIRE(text_at(*json, "min_version") == manifest->min_version);
    FUZZ_REQUIRE(text_at(*json, "notes") == manifest->notes);
    return 0;
}
