/*
 * Covers the two deep-link entry points. register_deep_link_schemes reads the deep-link plugin's
 * desktop settings and registers each scheme with the fake. listen_for_deep_links reacts to
 * new-url events by bringing main forward. DeepLinkRig gives each test its own fake shell and
 * handle, and build_hidden_main adds a hidden main window so main_shown can tell whether a link
 * revealed it.
 */
#include <gtest/gtest.h>

#include "shell/deep_link.h"
#include "support/fake_shell.h"

namespace dorvexa::testing {
namespace {

struct DeepLinkRig {
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();

    void build_hidden_main() {
        fake->on_main([&] {
            platform::WindowDescription main;
            main.label = "main";
            main.content = platform::RemoteUrl{"https://app.dorvexa.test/new-web/userlogin"};
            main.visible = false;
            (void)app->build_window(std::move(main));
        });
    }
    // Shown means present, visible and focused all at once, so a listener that unhides main
    // without focusing it still fails the check.
    bool main_shown() const {
        auto main = fake->window("main");
        return main && main->visible && main->focused;
    }
};

TEST(DeepLinkSetup, RegistersTheConfiguredSchemesInOrder) {
    DeepLinkRig rig;
    ASSERT_TRUE(shell::register_deep_link_schemes(rig.app));
    // With no plugin settings set, the fake's defaults yield a single scheme. The second rig shows
    // that the order of the settings' array is kept, not sorted.
    EXPECT_EQ(rig.fake->registered_schemes(), std::vector<std::string>{"kelmora"});

    DeepLinkRig two;
    two.fake->set_plugin_settings("deep-link",
                                  Json{{"desktop", Json{{"schemes", Json::array({"b", "a"})}}}});
    ASSERT_TRUE(shell::register_deep_link_schemes(two.app));
    EXPECT_EQ(two.fake->registered_schemes(), (std::vector<std::string>{"b", "a"}));
}

TEST(DeepLinkSetup, WithoutADesktopPartNothingIsRegistered) {
    // Having no settings at all and having settings with no desktop key both count as success with
    // nothing registered.
    for (const std::optional<Json>& settings :
         {std::optional<Json>{}, std::optional<Json>{Json{{"mobile", 1}}}}) {
        DeepLinkRig rig;
        rig.fake->set_plugin_settings("deep-link", settings);
        ASSERT_TRUE(shell::register_deep_link_schemes(rig.app));
        EXPECT_TRUE(rig.fake->registered_schemes().empty());
    }
}

TEST(DeepLinkSetup, ARegistrationFailureIsTheResult) {
    DeepLinkRig rig;
    rig.fake->fail_register_url_scheme("cannot write mimeapps.list");
    auto registered = shell::register_deep_link_schemes(rig.app);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message, "cannot write mimeapps.list");
}

TEST(DeepLinkListener, AWellFormedLinkBringsTheHiddenMainWindowForward) {
    DeepLinkRig rig;
    rig.build_hidden_main();
    shell::listen_for_deep_links(rig.app);
    // Only a new-url event whose payload is an array holding a full link reveals main. An array
    // with just a scheme name, a plain string payload and a different event name all leave it
    // hidden.
    rig.fake->emit_event("deep-link://new-url", R"(["kelmora"])");
    rig.fake->emit_event("deep-link://new-url", R"("kelmora://x")");
    rig.fake->emit_event("deep-link://other", R"(["kelmora://x"])");
    EXPECT_FALSE(rig.main_shown());
    rig.fake->emit_event("deep-link://new-url", R"(["kelmora://x"])");
    EXPECT_TRUE(rig.main_shown());
}

TEST(DeepLinkListener, WithoutAMainWindowNothingHappens) {
    DeepLinkRig rig;
    shell::listen_for_deep_links(rig.app);
    rig.fake->emit_event("deep-link://new-url", R"(["kelmora://x"])");
    EXPECT_TRUE(rig.fake->all_windows().empty());
}

}  // namespace
}  // namespace dorvexa::testing
