/*
 * Checks the two window descriptions the shell builds and the main window's user agent. The splash
 * shows a bundled page in a small card with resizing, the window buttons, decorations and shadow
 * turned off. The main window loads the remote login URL, starts hidden, and carries the user
 * agent, the init script and the navigation and page-load callbacks it was given.
 */
#include <gtest/gtest.h>

#include <variant>

#include "build_settings.h"
#include "shell/init_script.h"
#include "shell/window_descriptions.h"

namespace dorvexa::shell {
namespace {

using platform::NavigationDecision;
using platform::PageLoadEvent;

TEST(WindowsTest, SplashIsASmallFramelessTransparentCardOnTop) {
    const auto d = splash_window_description();
    EXPECT_EQ(d.label, "splash");
    ASSERT_TRUE(std::holds_alternative<platform::AppPage>(d.content));
    EXPECT_EQ(std::get<platform::AppPage>(d.content).path, "index.html");
    EXPECT_EQ(d.title, "Dorvexa");
    EXPECT_EQ(d.inner_size.width, 500);
    EXPECT_EQ(d.inner_size.height, 384);
    EXPECT_FALSE(d.min_inner_size);
    EXPECT_FALSE(d.resizable);
    EXPECT_FALSE(d.minimizable);
    EXPECT_FALSE(d.maximizable);
    EXPECT_FALSE(d.decorations);
    EXPECT_FALSE(d.shadow);
    EXPECT_TRUE(d.transparent);
    EXPECT_TRUE(d.transparent_background);
    EXPECT_TRUE(d.always_on_top);
    EXPECT_TRUE(d.visible);
    EXPECT_FALSE(d.user_agent) << "the splash keeps the web view's own user agent";
    EXPECT_FALSE(d.initialization_script);
    EXPECT_FALSE(d.on_navigation);
    EXPECT_FALSE(d.on_page_load);
}

TEST(WindowsTest, MainIsANormalWindowBuiltHiddenOnTheLoginPage) {
    const auto login = parse_url(settings::kLoginUrl);
    // The login URL from the build settings must parse, and its text then comes back unchanged as
    // the content URL.
    ASSERT_TRUE(login) << login.error().message;
    int navigations = 0;
    int loads = 0;
    // The callbacks go in by designated initialisers and count their calls into the locals above.
    const auto d = main_window_description(*login, "agent",
                                           {.on_navigation =
                                                [&](const std::string&) {
                                                    ++navigations;
                                                    return NavigationDecision::allow;
                                                },
                                            .on_page_load = [&](PageLoadEvent) { ++loads; }});
    EXPECT_EQ(d.label, "main");
    ASSERT_TRUE(std::holds_alternative<platform::RemoteUrl>(d.content));
    EXPECT_EQ(std::get<platform::RemoteUrl>(d.content).url, settings::kLoginUrl);
    EXPECT_EQ(d.title, "Dorvexa");
    EXPECT_EQ(d.inner_size.width, 1280);
    EXPECT_EQ(d.inner_size.height, 800);
    ASSERT_TRUE(d.min_inner_size);
    EXPECT_EQ(d.min_inner_size->width, 960);
    EXPECT_EQ(d.min_inner_size->height, 640);
    // The shell's defaults.
    const platform::WindowDescription defaults;
    EXPECT_EQ(d.resizable, defaults.resizable);
    EXPECT_EQ(d.minimizable, defaults.minimizable);
    EXPECT_EQ(d.maximizable, defaults.maximizable);
    EXPECT_EQ(d.decorations, defaults.decorations);
    EXPECT_EQ(d.shadow, defaults.shadow);
    EXPECT_FALSE(d.transparent);
    EXPECT_FALSE(d.transparent_background);
    EXPECT_FALSE(d.always_on_top);
    // Unlike the splash, the main window starts hidden.
    EXPECT_FALSE(d.visible);
    EXPECT_EQ(d.user_agent, "agent");
    EXPECT_EQ(d.initialization_script, std::string(kMainInitScript));
    ASSERT_TRUE(d.on_navigation);
    ASSERT_TRUE(d.on_page_load);
    // Calling each stored callback once must reach the counters, which proves the description
    // holds the functions it was given.
    d.on_navigation("https://x/");
    d.on_page_load(PageLoadEvent::finished);
    EXPECT_EQ(navigations, 1);
    EXPECT_EQ(loads, 1);
}

TEST(WindowsTest, UserAgentEndsWithTheProgramTokenAndTheVersion) {
    EXPECT_EQ(main_user_agent("0.1.8"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/130.0.0.0 Safari/537.36 Kelmora-Desktop/0.1.8");
    // The version is appended as given, pre-release part included.
    EXPECT_TRUE(main_user_agent("2.0.0-beta.1").ends_with("Kelmora-Desktop/2.0.0-beta.1"));
}

}  // namespace
}  // namespace dorvexa::shell
