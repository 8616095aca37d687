/*
 * Tests parsing, printing and ordering of semantic version strings through SemVer::parse,
 * including where build metadata falls in the order.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvexa {
namespace {

// A parse failure is reported with its message and replaced by a default SemVer, so the calling
// test carries on and shows later mismatches too.
SemVer v(const std::string& text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesAllParts) {
    // Build identifiers may keep leading zeros such as 007, and they print back unchanged.
    const SemVer x = v("1.22.333-rc.1.x-y+build.007.z");
    EXPECT_EQ(x.major, 1u);
    EXPECT_EQ(x.minor, 22u);
    EXPECT_EQ(x.patch, 333u);
    EXPECT_EQ(x.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(x.build, (std::vector<std::string>{"build", "007", "z"}));
    EXPECT_EQ(x.to_string(), "1.22.333-rc.1.x-y+build.007.z");
    EXPECT_EQ(v("0.1.8").to_string(), "0.1.8");
    // 18446744073709551615 is 2^64 − 1, the largest major accepted. One more overflows and is
    // refused in the next test.
    EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(SemVer, RefusesWhatSemVerRefuses) {
    // Refused inputs include prefixes or spaces, fewer or more than three numbers, and leading
    // zeros in numbers or numeric pre-release identifiers. Also refused are empty identifiers, a
    // dangling '-' or '+', a second '+', non-ASCII characters and '_'.
    const char* cases[] = {
        "",           "v1.0.0",
        " 1.0.0",     "1.0.0 ",
        "1.0",        "1",
        "1.0.0.0",    "01.0.0",
        "1.00.0",     "1.0.00",
        "1.0.0-",     "1.0.0+",
        "1.0.0-01",   "1.0.0-a..b",
        "1.0.0-a.",   "1.0.0+a..b",
        "1.0.0-é",    "1.0.0+build+x",
        "a.b.c",      "1.-1.0",
        "+1.0.0",     "18446744073709551616.0.0",
        "1.0.0-rc_1",
    };
    for (const char* text : cases)
        EXPECT_FALSE(SemVer::parse(text)) << "\"" << text << "\"";
}

// Numeric identifiers compare by value, so beta.2 < beta.11. Numeric ranks below alphanumeric, and
// text compares by ASCII, so A < a. A pre-release ranks below its release.
TEST(SemVer, FollowsTheSemVerPrecedenceList) {
    // The examples of SemVer 2.0.0, each ranked below the next.
    const std::vector<std::vector<std::string>> chains = {
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
        {"0.9.99", "0.10.0", "1.0.0-0", "1.0.0-1", "1.0.0-9", "1.0.0-10", "1.0.0-A", "1.0.0-a"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
            EXPECT_GT(v(chain[i + 1]), v(chain[i]));
            EXPECT_NE(v(chain[i]), v(chain[i + 1]));
        }
    }
}

TEST(SemVer, BuildMetadataRanksAfterEverythingElse) {
    struct Case {
        std::string lower;
        std::string higher;
    };
    // Build metadata decides only when everything else is equal. 001 and 1 have the same value yet
    // are still ordered, with 001 first.
    const Case cases[] = {
        {"0.1.8", "0.1.8+1"},  // none ranks below any
        {"0.1.8+1", "0.1.8+2"},
        {"0.1.8+2", "0.1.8+10"},           // numeric identifiers numerically
        {"0.1.8+10", "0.1.8+a"},           // numeric below alphanumeric
        {"0.1.8+1", "0.1.8+1.0"},          // a prefix ranks lower
        {"0.1.8-rc.1+zzz", "0.1.8-rc.2"},  // the pre-release decides first
        {"0.1.8+zzz", "0.1.9"},
        {"0.1.8+001", "0.1.8+1"},  // equal in value, still not the same version
    };
    for (const auto& c : cases) {
        EXPECT_LT(v(c.lower), v(c.higher)) << c.lower << " < " << c.higher;
        EXPECT_NE(v(c.lower), v(c.higher));
    }
    // Two versions are equal only when every part, build included, matches.
    EXPECT_EQ(v("0.1.8+build.1"), v("0.1.8+build.1"));
    EXPECT_EQ(v("1.0.0-rc.1"), v("1.0.0-rc.1"));
}

}  // namespace
}  // namespace dorvexa
