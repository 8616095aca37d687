#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// A Semantic Versioning 2.0.0 version.
//
// Order: major, minor, patch numerically; then the pre-release by SemVer precedence (none
// ranks above any); then the build metadata, where none ranks below any and identifiers
// compare like pre-release identifiers. Versions that differ only in build metadata are
// therefore not equal.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Strict: no surrounding white space, no leading "v", no leading zeros.
    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace dorvexa
