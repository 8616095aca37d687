// The updater service's manifest, read against a running version of 1.0.0 for this build's
// target. An offered release carries the manifest's own texts and a version above the
// running one, and the portable reader takes the same body to the same package.

#include <algorithm>

#include "base/json.h"
#include "base/semver.h"
#include "base/utf8_text.h"
#include "fuzz_support.h"
#include "platform/updater_service_impl.h"
#include "updater/portable_manifest.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body = to_utf8_lossy(fuzz::as_text(data, size));
    const std::string target(platform::kThisBuildUpdateTarget);
    auto release = platform::release_from_manifest(body, "1.0.0", target);
    if (!release || !*release)
        return 0;
    const auto& offered = **release;
    auto json = parse_json(body);
    FUZZ_REQUIRE(json.has_value());
    FUZZ_REQUIRE(offered.raw_manifest == *json);
    FUZZ_REQUIRE(offered.version == json->at("version").get<std::string>());
    FUZZ_REQUIRE(offered.current_version == "1.0.0");
    std::string_view version = trim_white_space(offered.version);
    while (version.starts_with('v'))
        version.remove_prefix(1);
    auto remote = SemVer::parse(version);
    FUZZ_REQUIRE(remote.has_value() && *remote > *SemVer::parse("1.0.0"));

    const Json& entry = json->at("platforms").at(target);
    FUZZ_REQUIRE(offered.download_url == entry.at("url").get<std::string>());
    FUZZ_REQUIRE(offered.signature == entry.at("signature").get<std::string>());

    auto portable = updater::parse_portable_manifest(body, target, "no entry");
    FUZZ_REQUIRE(portable.has_value());
    FUZZ_REQUIRE(portable->url == offered.download_url && portable->signature == offered.signature);
    FUZZ_REQUIRE(portable->notes == offered.notes);
    return 0;
}
