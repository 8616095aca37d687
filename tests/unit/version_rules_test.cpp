/*
 * Checks the updater's version rules: the two ways of normalising version text before parsing,
 * whether a manifest's minimum forces an update, how that minimum is read from the manifest JSON,
 * and the quoted debug rendering of an optional string.
 */
#include "updater/version_rules.h"

#include <gtest/gtest.h>

#include "updater/check_for_update.h"

namespace dorvexa::updater {
namespace {

// Trimming comes before the v is dropped. " v0.2.0 " trims to v0.2.0 and parses, while "v 0.2.0"
// loses its v and leaves " 0.2.0", which is no longer trimmed and fails.
TEST(VersionRules, InstallerNormalisationTrimsThenDropsEveryLeadingV) {
    struct Case {
        std::string text;
        std::optional<std::string> parsed;
    };
    const Case cases[] = {
        {"0.2.0", "0.2.0"},        {"v0.2.0", "0.2.0"},
        {"vv0.2.0", "0.2.0"},      {"  0.2.0 \t\n", "0.2.0"},
        {" v0.2.0 ", "0.2.0"},     {"V0.2.0", std::nullopt},  // only the lower-case letter
        {"v 0.2.0", std::nullopt}, {"0.2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = parse_installer_version(c.text);
        // Comparing the rendered text lets one optional hold both outcomes, so a parse failure
        // lines up with nullopt in the table.
        EXPECT_EQ(v ? std::optional(v->to_string()) : std::nullopt, c.parsed)
            << "\"" << c.text << "\"";
    }
}

// With no trimming, any surrounding white space, a final newline included, makes the portable text
// unparsable.
TEST(VersionRules, PortableNormalisationDropsLeadingVAndTrimsNothing) {
    struct Case {
        std::string text;
        std::optional<std::string> parsed;
    };
    const Case cases[] = {
        {"v0.2.0", "0.2.0"},      {"vv0.2.0", "0.2.0"},     {"0.1.8+1", "0.1.8+1"},
        {" 0.2.0", std::nullopt}, {"0.2.0 ", std::nullopt}, {"v0.2.0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = parse_portable_version(c.text);
        EXPECT_EQ(v ? std::optional(v->to_string()) : std::nullopt, c.parsed)
            << "\"" << c.text << "\"";
    }
}

// The cases show that build text ranks. 0.1.8+1 stands above the current 0.1.8 and forces, while
// 0.1.8-rc.1 stands below it and does not force. An equal or lower minimum, or none at all, does
// not force.
TEST(VersionRules, ForcedWhenTheCurrentVersionRanksBelowTheMinimum) {
    const SemVer current = SemVer::parse("0.1.8").value();
    struct Case {
        std::optional<std::string> min;
        bool forced;
    };
    const Case cases[] = {
        {std::nullopt, false}, {"0.2.0", true},      {"0.1.8", false},      {"0.1.7", false},
        {"0.1.8+1", true},     {"0.1.9-rc.1", true}, {"0.1.8-rc.1", false},
    };
    for (const auto& c : cases) {
        std::optional<SemVer> min =
            c.min ? std::optional(SemVer::parse(*c.min).value()) : std::nullopt;
        EXPECT_EQ(is_forced_update(min, current), c.forced) << c.min.value_or("absent");
    }
}

// Both texts go through the installer normalisation, and if either one does not parse, the flag is
// false rather than an error.
TEST(VersionRules, InstallerForcedFlagNormalisesBothAndIgnoresWhatDoesNotParse) {
    struct Case {
        std::string current;
        std::optional<std::string> min;
        bool forced;
    };
    const Case cases[] = {
        {"0.1.8", "v0.2.0", true},  {"0.1.8", " 0.2.0 ", true},
        {"0.1.8", "0.1.8", false},  {"0.1.8", "0.1.8+1", true},
        {"0.1.8", "latest", false}, {"0.1.8", std::nullopt, false},
        {"v0.1.8", "0.2.0", true},  {"not a version", "0.2.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer_forced_flag(c.current, c.min), c.forced)
            << c.current << " / " << c.min.value_or("absent");
}

TEST(VersionRules, MinVersionIsReadOnlyFromATopLevelString) {
    EXPECT_EQ(manifest_min_version(Json::parse(R"({"min_version":"0.2.0"})")),
              std::optional<std::string>("0.2.0"));
    EXPECT_EQ(manifest_min_version(Json::parse(R"({"min_version":0.2})")), std::nullopt);
    EXPECT_EQ(manifest_min_version(Json::parse(R"({"min_version":null})")), std::nullopt);
    EXPECT_EQ(manifest_min_version(Json::parse(R"({"x":{"min_version":"0.2.0"}})")), std::nullopt);
    // A top-level array holding the key's name is not an object and yields nothing.
    EXPECT_EQ(manifest_min_version(Json::parse(R"(["min_version"])")), std::nullopt);
}

TEST(VersionRules, DebugFormQuotesAndEscapes) {
    struct Case {
        std::optional<std::string> text;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, "None"},
        {"0.2.0", "Some(\"0.2.0\")"},
        {"", "Some(\"\")"},
        {"a\"b\\c", "Some(\"a\\\"b\\\\c\")"},
        {"l\nr\rt\t", "Some(\"l\\nr\\rt\\t\")"},
        {std::string("\0\x1b\x7f", 3), "Some(\"\\u{0}\\u{1b}\\u{7f}\")"},
        {"\xC2\x85", "Some(\"\\u{85}\")"},   // a C1 control
        {"版本 v1'", "Some(\"版本 v1'\")"},  // printable text stays as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_form(c.text), c.shown);
}

}  // namespace
}  // namespace dorvexa::updater
