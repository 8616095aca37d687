// Versions: up to three per input, one a line. The parse is strict, so a version prints
// back to its own text; the order is a total order that only equal texts tie in.

#include <vector>

#include "base/semver.h"
#include "fuzz_support.h"

using namespace dorvexa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<SemVer> versions;
    for (auto line : fuzz::split(fuzz::as_text(data, size), '\n')) {
        if (versions.size() == 3)
            break;
        auto version = SemVer::parse(line);
        if (!version)
            continue;
        FUZZ_REQUIRE(version->to_string() == line);
        auto again = SemVer::parse(version->to_string());
        FUZZ_REQUIRE(again.has_value() && *again == *version);
        versions.push_back(std::move(*version));
    }
    for (const auto& a : versions)
        for (const auto& b : versions) {
            const auto ab = a <=> b;
            const auto ba = b <=> a;
            FUZZ_REQUIRE((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
            FUZZ_REQUIRE((ab == 0) == (a.to_string() == b.to_string()));
            for (const auto& c : versions)
                if (a < b && b < c)
                    FUZZ_REQUIRE(a < c);
        }
    return 0;
}
