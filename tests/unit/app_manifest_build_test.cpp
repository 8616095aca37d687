/*
 * Builds the full application context from a one-entry asset table and checks each part: the
 * config, the table it was handed, the package version, the default window icon, the command
 * authority's counts and some of its decisions, the page scripts, and the config folder. The
 * remote grant checks form their page addresses from the build settings, so they follow those
 * hosts when the settings change.
 */
#include <string>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "manifest/build_app_manifest.h"
#include "manifest/default_icon.h"
#include "manifest/page_scripts.h"

namespace dorvexa::manifest {
namespace {

// One entry with no compressed bytes. The test only looks the entry up and never reads it, so the
// empty content does not matter.
constexpr AssetEntry kAssets[] = {{"/index.html", {}}};

TEST(AppManifestBuild, AssemblesTheWholeContext) {
    // The second argument is the table's seed, as in the asset table tests.
    auto context = build_app_manifest(AssetTable(kAssets, 7));
    ASSERT_TRUE(context) << context.error().message;

    EXPECT_EQ(context->config.identifier, "com.kelmora.desktop");
    ASSERT_NE(context->assets, nullptr);
    EXPECT_NE(context->assets->find("/index.html"), nullptr);  // the table handed in, unread
    EXPECT_EQ(context->package_info.version.to_string(), "0.1.8");
    ASSERT_TRUE(context->default_window_icon);
    const auto side = static_cast<std::uint32_t>(system_large_icon_size());
    EXPECT_EQ(context->default_window_icon->width, side);
    EXPECT_EQ(context->default_window_icon->height, side);
    // The icon is square, its side is the system's large icon size, and it uses four bytes per
    // pixel. For a side of 32 that is 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(context->default_window_icon->pixels.size(), std::size_t{side} * side * 4);

    const CommandAuthority& authority = context->authority;
    EXPECT_EQ(authority.manifests().size(), 17u);
    // The manifests are kept in key order: "window-state" comes last of the 17.
    EXPECT_EQ(authority.manifests().rbegin()->first, "window-state");
    EXPECT_EQ(authority.allowed().size(), 108u);
    EXPECT_EQ(authority.allowed().grant_count(), 140u);
    EXPECT_TRUE(authority.denied().empty());
    EXPECT_TRUE(authority.scopes().empty());

    // The remote grants are formed from the build settings.
    const std::string app_page =
        "https://" + std::string(settings::kWebAppHost) + "/new-web/userlogin";
    // From the same remote app page in window "main", notify is allowed but the window title
    // command is not.
    EXPECT_TRUE(authority.allows("plugin:notification|notify", CallOrigin{false, app_page}, "main",
                                 "main"));
    EXPECT_FALSE(
        authority.allows("plugin:window|title", CallOrigin{false, app_page}, "main", "main"));
    // A host two labels below the service domain still matches the notification grant.
    const std::string sub_page = "https://deep.sub." + std::string(settings::kServiceDomain) + "/";
    EXPECT_TRUE(
        authority.allows("plugin:notification|show", CallOrigin{false, sub_page}, "main", "main"));

    ASSERT_EQ(context->page_scripts.size(), kPageScriptCount);
    EXPECT_EQ(context->page_scripts.data(),
              page_scripts().data());  // refers to the texts, copies none
    // The config folder is absolute, and joining it with the config's relative ui folder must
    // reach an existing index.html. That shows the ui folder is resolved from the config folder.
    ASSERT_TRUE(context->config_folder);
    EXPECT_TRUE(context->config_folder->is_absolute());
    EXPECT_TRUE(
        std::filesystem::exists(*context->config_folder / context->config.ui_folder / "index.html"))
        << *context->config_folder;
}

}  // namespace
}  // namespace dorvexa::manifest
