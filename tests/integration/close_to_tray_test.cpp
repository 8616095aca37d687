/*
 * Checks shell::hide_main_on_close, the handler passed with each close request. Closing the window
 * labelled main only hides it, other windows really close, and events on main other than a close
 * are left alone. SetUp builds all three windows on the fake's main thread before each test, and
 * the fake then reports each window's visible and closed state.
 */
#include <gtest/gtest.h>

#include "shell/setup.h"
#include "support/fake_shell.h"

namespace dorvexa::testing {
namespace {

class CloseToTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake->on_main([&] {
            for (const char* label : {"main", "splash", "update-progress"}) {
                platform::WindowDescription d;
                d.label = label;
                d.content = platform::AppPage{"index.html"};
                ASSERT_TRUE(app->build_window(std::move(d)));
            }
        });
    }
    // Members are created anew for each test, so no window state carries over. app is initialised
    // from fake, so fake must stay declared first.
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
};

TEST_F(CloseToTrayTest, ClosingMainHidesItAndKeepsIt) {
    fake->request_close("main", shell::hide_main_on_close);
    ASSERT_TRUE(fake->window("main"));
    EXPECT_FALSE(fake->window("main")->visible);
    EXPECT_FALSE(fake->window("main")->closed);
}

TEST_F(CloseToTrayTest, OtherWindowsClose) {
    fake->request_close("splash", shell::hide_main_on_close);
    fake->request_close("update-progress", shell::hide_main_on_close);
    // A window that really closed is gone from the fake, so window() yields nothing for it.
    EXPECT_FALSE(fake->window("splash"));
    EXPECT_FALSE(fake->window("update-progress"));
    EXPECT_TRUE(fake->window("main"));
}

TEST_F(CloseToTrayTest, OtherEventsOfMainAreLeftAlone) {
    fake->on_main([&] {
        const auto main = *app->find_window("main");
        for (const auto kind :
             {platform::WindowEventKind::focused, platform::WindowEventKind::moved,
              platform::WindowEventKind::destroyed}) {
            platform::WindowEvent event(kind);
            shell::hide_main_on_close(app, main, event);
            EXPECT_FALSE(event.close_prevented());
        }
    });
    EXPECT_TRUE(fake->window("main")->visible);
}

}  // namespace
}  // namespace dorvexa::testing
