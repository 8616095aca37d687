/*
 * Checks the application record from make_app_config and the product details from
 * make_product_info against literal values and the build settings. Each test builds its own value
 * and shares no state with the others. The updater settings are compared as serialised text, so
 * the test pins both the values and the order in which the record's keys come out.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/url.h"
#include "build_settings.h"
#include "manifest/app_config.h"
#include "manifest/product_info.h"

namespace dorvexa::manifest {
namespace {

TEST(AppConfigRecord, IdentityAndSettings) {
    const AppConfig config = make_app_config();
    EXPECT_EQ(config.product_name, "Dorvexa");
    EXPECT_EQ(config.version, "0.1.8");
    EXPECT_EQ(config.identifier, "com.kelmora.desktop");
    EXPECT_EQ(config.ui_folder, std::filesystem::path("../ui"));
    EXPECT_FALSE(config.dev_server_address);
    EXPECT_TRUE(config.windows.empty());
    EXPECT_TRUE(config.global_script_interface);
    EXPECT_FALSE(config.content_policy);
    EXPECT_FALSE(config.isolation);
    EXPECT_FALSE(config.tray_definition);
    EXPECT_EQ(config.bundle_icons,
              (std::vector<std::filesystem::path>{"icons/32x32.png", "icons/128x128.png",
                                                  "icons/128x128@2x.png", "icons/icon.icns",
                                                  "icons/icon.ico"}));
}

// Exactly two services carry settings documents. Each other service named at the end has none, and
// plugin_settings returns a null pointer for it rather than an empty document.
TEST(AppConfigRecord, SettingsDocumentsOfExactlyTwoServices) {
    const AppConfig config = make_app_config();
    ASSERT_EQ(config.plugins.size(), 2u);
    const Json* deep_link = config.plugin_settings("deep-link");
    ASSERT_NE(deep_link, nullptr);
    EXPECT_EQ(deep_link->dump(), R"({"desktop":{"schemes":["kelmora"]}})");

    const Json* updater = config.plugin_settings("updater");
    ASSERT_NE(updater, nullptr);
    // The serialised text pins the key order as well as the values.
    const std::string expected =
        R"({"dangerousInsecureTransportProtocol":true,"endpoints":["http://)" +
        std::string(settings::kUpdateHost) + R"(/kelmoraAPP/latest.json"],"pubkey":")" +
        std::string(settings::kUpdatePublicKey) + R"("})";
    EXPECT_EQ(updater->dump(), expected);
    // The text comparison above only ties the key to settings::kUpdatePublicKey, whatever that
    // constant holds. This line also pins the key text's length at 152 characters.
    EXPECT_EQ(updater->at("pubkey").get<std::string>().size(), 152u);

    for (const char* other :
         {"notification", "dialog", "opener", "autostart", "window-state", "single-instance"})
        EXPECT_EQ(config.plugin_settings(other), nullptr) << other;
}

// The endpoint is parsed back to check that its scheme is http and its path is fixed. It is also
// rebuilt by hand from the host setting, so the parsed and literal forms must agree.
TEST(AppConfigRecord, TheUpdateEndpointKeepsPlainHttp) {
    const auto url = parse_url(update_endpoint());
    ASSERT_TRUE(url) << update_endpoint();
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->path, "/kelmoraAPP/latest.json");
    EXPECT_EQ(update_endpoint(),
              "http://" + std::string(settings::kUpdateHost) + "/kelmoraAPP/latest.json");
}

TEST(AppConfigRecord, ProductInfo) {
    const auto info = make_product_info();
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->name, "Dorvexa");
    // The version must equal 0.1.8 with both trailing parts empty, field by field, and must also
    // print back as exactly "0.1.8".
    EXPECT_EQ(info->version, (SemVer{0, 1, 8, {}, {}}));
    EXPECT_EQ(info->version.to_string(), "0.1.8");
    EXPECT_EQ(info->authors, "");
    EXPECT_EQ(info->description, "Dorvexa 桌面客户端");
    EXPECT_EQ(info->package_name, "kelmora-desktop");
}

}  // namespace
}  // namespace dorvexa::manifest
