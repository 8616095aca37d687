/*
 * Tests the splash-style window that shows download progress, covering its fixed description and
 * how open_progress_window places it, replaces it and gives up. The tests run against a FakeShell
 * that records every window and can be told to fail each step.
 */
#include "updater/progress_window.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace dorvexa::updater {
namespace {

using testing::FakeShell;

// The label update-progress is the key the other tests use to find the window record. The title
// carries the version text passed in.
TEST(ProgressWindow, DescriptionIsTheSplashWindowsWithItsOwnLabelPageTitleAndSize) {
    const auto d = progress_window_description("1.2.3");
    EXPECT_EQ(d.label, "update-progress");
    ASSERT_TRUE(std::holds_alternative<platform::AppPage>(d.content));
    EXPECT_EQ(std::get<platform::AppPage>(d.content).path, "update-progress.html");
    EXPECT_EQ(d.title, "正在下载更新 1.2.3");
    EXPECT_EQ(d.inner_size.width, 460);
    EXPECT_EQ(d.inner_size.height, 260);
    EXPECT_FALSE(d.resizable);
    EXPECT_FALSE(d.minimizable);
    EXPECT_FALSE(d.maximizable);
    EXPECT_FALSE(d.decorations);
    EXPECT_FALSE(d.shadow);
    EXPECT_TRUE(d.transparent);
    EXPECT_TRUE(d.transparent_background);
    EXPECT_TRUE(d.always_on_top);
    EXPECT_TRUE(d.visible);
    // No user agent override and no initialization script are set.
    EXPECT_FALSE(d.user_agent);
    EXPECT_FALSE(d.initialization_script);
}

TEST(ProgressWindow, OpensCentredOnItsMonitor) {
    auto shell = FakeShell::create();
    shell->set_monitor(platform::Monitor{{0, 0}, {1920, 1080}, 1.5});
    auto window = open_progress_window(shell->handle(), "1.2.3");
    ASSERT_TRUE(window);
    auto record = shell->window("update-progress");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->description.title, "正在下载更新 1.2.3");
    // At scale 1.5 the 460 × 260 window is 690 × 390 physical pixels. Centring it on 1920 × 1080
    // gives ((1920 − 690) / 2, (1080 − 390) / 2) = (615, 345).
    EXPECT_EQ(record->position,
              (platform::PhysicalPosition{615, 345}));  // 690 x 390 physical pixels
}

TEST(ProgressWindow, CentresOnAMonitorAwayFromTheOrigin) {
    auto shell = FakeShell::create();
    shell->set_monitor(platform::Monitor{{-1280, 200}, {1280, 1024}, 1.0});
    ASSERT_TRUE(open_progress_window(shell->handle(), "0.2.0"));
    // The monitor origin is added to the centring offset. At scale 1.0, (1280 − 460) / 2 = 410 and
    // (1024 − 260) / 2 = 382, so a negative x origin comes out right.
    EXPECT_EQ(shell->window("update-progress")->position,
              (platform::PhysicalPosition{-1280 + 410, 200 + 382}));
}

TEST(ProgressWindow, ASecondWindowReplacesTheFirst) {
    auto shell = FakeShell::create();
    auto first = open_progress_window(shell->handle(), "0.2.0");
    auto second = open_progress_window(shell->handle(), "0.3.0");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Both calls return a handle, and the shell keeps both records with only the newer one open.
    // The label lookup then finds the newer title.
    EXPECT_NE(first->id, second->id);
    const auto windows = shell->all_windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(windows[0].closed);
    EXPECT_FALSE(windows[1].closed);
    EXPECT_EQ(shell->window("update-progress")->description.title, "正在下载更新 0.3.0");
    // The first check's later calls reach a closed window and change nothing.
    EXPECT_FALSE(shell->eval_in_window(*first, "window.setInstalling();"));
}

TEST(ProgressWindow, AbsentWhenTheTaskCannotBePostedOrTheBuildFails) {
    {
        auto shell = FakeShell::create();
        shell->fail_run_on_main_thread("the event loop is gone");
        // When the task cannot be posted to the main thread, nothing is built and the call returns
        // no window.
        EXPECT_FALSE(open_progress_window(shell->handle(), "0.2.0"));
        EXPECT_TRUE(shell->all_windows().empty());
    }
    {
        auto shell = FakeShell::create();
        shell->fail_build_window("update-progress", "no web view");
        // A failed build likewise yields no window.
        EXPECT_FALSE(open_progress_window(shell->handle(), "0.2.0"));
    }
}

TEST(ProgressWindow, KeptWherePutWhenTheMonitorIsUnknownOrTheMoveFails) {
    {
        auto shell = FakeShell::create();
        shell->fail_monitor_query("no monitor query");
        // Without monitor data the window still opens but stays unpositioned.
        EXPECT_TRUE(open_progress_window(shell->handle(), "0.2.0"));
        EXPECT_FALSE(shell->window("update-progress")->position);
    }
    {
        auto shell = FakeShell::create();
        // A query that succeeds but reports no monitor is treated the same as a failed one.
        shell->set_monitor(std::nullopt);
        EXPECT_TRUE(open_progress_window(shell->handle(), "0.2.0"));
        EXPECT_FALSE(shell->window("update-progress")->position);
    }
    {
        auto shell = FakeShell::create();
        shell->fail_set_position("cannot move");
        // A failed move still returns the opened window.
        EXPECT_TRUE(open_progress_window(shell->handle(), "0.2.0"));
    }
}

}  // namespace
}  // namespace dorvexa::updater
