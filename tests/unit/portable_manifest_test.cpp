/*
 * Checks parse_portable_manifest, which reads an update manifest's JSON body for one platform key.
 * It returns the version, package URL, signature and optional notes and min_version, or an error
 * message. parse fixes the key to linux-x86_64 along with the message used when that entry is
 * missing. The tests cover reading fields, optional fields of the wrong type, the order in which
 * missing fields are reported, URL checks and bodies that are not JSON.
 */
#include "updater/portable_manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dorvexa::updater {
namespace {

constexpr std::string_view kKey = "linux-x86_64";
// Passed through as is and expected back verbatim when platforms, or its linux-x86_64 entry, is
// absent or not an object.
constexpr std::string_view kMissing = "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）";

Result<UpdateManifest> parse(std::string_view body) {
    return parse_portable_manifest(body, kKey, kMissing);
}

TEST(PortableManifest, ReadsTheFields) {
    auto m = parse(R"({"version":"v0.2.0","notes":"说明","min_version":"0.1.9","other":1,
        "platforms":{"linux-x86_64":{"url":"http://h/p.zip","signature":"c2ln"}}})");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->version, "v0.2.0");
    EXPECT_EQ(m->url, "http://h/p.zip");
    EXPECT_EQ(m->signature, "c2ln");
    EXPECT_EQ(m->min_version, std::optional<std::string>("0.1.9"));
    EXPECT_EQ(m->notes, std::optional<std::string>("说明"));
}

// A number for notes and an array for min_version both become nullopt rather than errors, while an
// empty notes string is kept as "".
TEST(PortableManifest, OptionalFieldsOfAnotherTypeCountAsAbsent) {
    auto m = parse(R"({"version":"0.2.0","notes":5,"min_version":["0.2.0"],
        "platforms":{"linux-x86_64":{"url":"https://h/p.zip","signature":"s"}}})");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->min_version, std::nullopt);
    EXPECT_EQ(m->notes, std::nullopt);
    auto empty_notes = parse(
        R"({"version":"0.2.0","notes":"","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"s"}}})");
    ASSERT_TRUE(empty_notes);
    EXPECT_EQ(empty_notes->notes, std::optional<std::string>(""));
}

// Fields are checked in the order version, platform entry, url, signature, and the first failure
// is the one reported. A non-string version counts as missing, and a body lacking both url and
// signature reports the url.
TEST(PortableManifest, TheFirstMissingFieldInOrderIsReported) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {R"(["version"])", "清单缺少 version"},
        {R"({"platforms":{}})", "清单缺少 version"},
        {R"({"version":2,"platforms":{}})", "清单缺少 version"},
        {R"({"version":"0.2.0"})", std::string(kMissing)},
        {R"({"version":"0.2.0","platforms":[]})", std::string(kMissing)},
        {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
         std::string(kMissing)},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":"u"}})", std::string(kMissing)},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{}}})", "清单缺少下载地址"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})",
         "清单缺少下载地址"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", "清单缺少签名"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":null}}})",
         "清单缺少签名"},
        // The version is only read here; its parse comes later, after the current version's.
        {R"({"version":"not a version","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "清单缺少下载地址"},
    };
    for (const auto& c : cases) {
        auto m = parse(c.body);
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error().message, c.error) << c.body;
    }
}

// Only absolute http or https addresses pass, and scheme case does not matter. "http:p.zip" passes
// because the special-scheme parser reads p.zip as its host. A rejected address must give the
// fixed address message.
TEST(PortableManifest, APackageAddressMustBeAnAbsoluteWebAddress) {
    struct Case {
        std::string url;
        bool taken;
    };
    const Case cases[] = {
        {"not a url", false},
        {"u", false},
        {"/pkg/p.zip", false},
        {"ftp://h/p.zip", false},
        {"file:///tmp/p.zip", false},
        {"http:p.zip", true},  // special schemes take the text as the host
        {"https://", false},
        {"data:,x", false},
        {"http://h/p.zip", true},
        {"HTTPS://H:8443/p.zip?x=1", true},
    };
    for (const auto& c : cases) {
        // nlohmann::json(c.url).dump() quotes and escapes the address as a JSON string before it
        // is spliced into the body.
        const std::string body = R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":)" +
                                 nlohmann::json(c.url).dump() + R"(,"signature":"s"}}})";
        auto m = parse(body);
        EXPECT_EQ(m.has_value(), c.taken) << c.url;
        if (!c.taken && !m)
            EXPECT_EQ(m.error().message, "清单的下载地址不是完整的 http 或 https 地址") << c.url;
    }
}

// The message must start with the fixed parse-failure prefix and have text after it, which holds
// the parser's own error.
TEST(PortableManifest, ABodyThatIsNotJsonNamesTheParserError) {
    auto m = parse("<html>");
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().message.starts_with("更新清单解析失败: ")) << m.error().message;
    EXPECT_GT(m.error().message.size(), std::string("更新清单解析失败: ").size());
}

}  // namespace
}  // namespace dorvexa::updater
