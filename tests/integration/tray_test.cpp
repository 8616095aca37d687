/*
 * Integration tests for shell::create_tray against FakeShell. They cover the tray's id, tooltip,
 * icon and menu layout, how the autostart check mark is seeded and toggled, and what each menu
 * entry and icon event does to the fake's windows, notifications, shortcuts and exit records.
 * TrayRig builds a fake with an icon and a hidden main window, and its create runs create_tray on
 * the fake main thread. Menu choices and icon events then go through FakeShell, which calls the
 * handlers stored in the tray spec on that same thread. Handler output is captured from stdout and
 * stderr and compared exactly.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support/fake_shell.h"

namespace dorvexa::testing {
namespace {

using platform::TrayEvent;
using platform::TrayMenuEntry;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// A 2x1 image with eight distinct bytes, so the equality check on the tray icon catches any
// reordering or truncation of the pixel data.
RgbaImage small_icon() {
    return RgbaImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Shared setup: a fake shell with a default icon and a hidden main window, plus the handle passed
// to the code under test.
struct TrayRig {
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    // Taken once at construction; create and every test hand this same handle to the code under
    // test.
    platform::ShellHandle app = fake->handle();

    TrayRig() {
        fake->set_default_window_icon(small_icon());
        // The main window starts hidden so that main_shown can tell a show action apart from the
        // initial state.
        fake->on_main([&] {
            platform::WindowDescription main;
            main.label = "main";
            main.content = platform::RemoteUrl{"https://app.dorvexa.test/new-web/userlogin"};
            main.visible = false;
            (void)app->build_window(std::move(main));
        });
    }

    // on_main blocks until create_tray has finished on the fake main thread, so created holds its
    // result when it is returned.
    Result<void> create() {
        Result<void> created;
        fake->on_main([&] { created = shell::create_tray(app); });
        return created;
    }

    // Shown means a live main window that is both visible and focused; hide_window in the fake
    // clears focus as well, so a hidden window never counts.
    bool main_shown() const {
        auto main = fake->window("main");
        return main && main->visible && main->focused;
    }
};

TEST(CreateTray, BuildsTheMenuInDisplayOrderWithTheIcon) {
    TrayRig rig;
    // With autostart on at creation, the check item must start checked both in the spec and in the
    // fake's recorded marks.
    rig.fake->set_autostart(true);
    ASSERT_TRUE(rig.create());
    const auto tray = rig.fake->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "main-tray");
    EXPECT_EQ(tray->tooltip, "Dorvexa");
    EXPECT_EQ(tray->icon, small_icon());
    // A left click must not open the menu; a released left click is handled as showing the main
    // window instead.
    EXPECT_FALSE(tray->menu_on_left_click);

    using K = TrayMenuEntry::Kind;
    struct Expected {
        K kind;
        std::string id;
        std::string label;
    };
    const Expected expected[] = {
        {K::item, "tray-show", "显示主窗口"},
        {K::separator, "", ""},
        {K::check_item, "tray-autostart", "开机自动启动"},
        {K::item, "tray-shortcut", "创建桌面快捷方式"},
        {K::separator, "", ""},
        {K::item, "tray-check", "检查更新"},
        {K::separator, "", ""},
        {K::item, "tray-quit", "退出"},
    };
    // ASSERT stops the test before the loop indexes past a shorter menu.
    ASSERT_EQ(tray->menu.size(), std::size(expected));
    for (std::size_t i = 0; i < tray->menu.size(); ++i) {
        EXPECT_EQ(tray->menu[i].kind, expected[i].kind) << i;
        EXPECT_EQ(tray->menu[i].id, expected[i].id) << i;
        EXPECT_EQ(tray->menu[i].label, expected[i].label) << i;
        EXPECT_TRUE(tray->menu[i].enabled) << i;
    }
    // Index 2 is the autostart check item in the table above.
    EXPECT_TRUE(tray->menu[2].checked);
    EXPECT_EQ(rig.fake->checked_marks(), (std::map<std::string, bool>{{"tray-autostart", true}}));
}

TEST(CreateTray, TheMarkStartsOffWhenStartAtLogonIsOffOrTheQueryFails) {
    // In the failing run the stored state is true, so a mark that still starts unchecked shows the
    // failed query was read as off rather than passed through.
    for (const bool query_fails : {false, true}) {
        TrayRig rig;
        rig.fake->set_autostart(query_fails);  // a failing query hides what is set
        if (query_fails)
            rig.fake->fail_autostart_query("registry unreadable");
        ASSERT_TRUE(rig.create());
        EXPECT_EQ(rig.fake->checked_marks().at("tray-autostart"), false) << query_fails;
    }
}

TEST(CreateTray, ATrayFailureIsTheResult) {
    TrayRig rig;
    // The fake's error text must come back unchanged as create_tray's error.
    rig.fake->fail_tray("no notification area");
    auto created = rig.create();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, "no notification area");
}

// Runs in a child process; creating the tray with no default icon must call fatal, exit with
// kFatalExitCode and name the icon in its message.
TEST(CreateTrayDeathTest, NoDefaultWindowIconIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TrayRig rig;
            rig.fake->set_default_window_icon(std::nullopt);
            (void)shell::create_tray(rig.app);
        },
        ::testing::ExitedWithCode(kFatalExitCode), "default window icon");
}

// One row of the toggle table: the stored state and mark before the choice, optional failures for
// the query and the change, and the expected state, mark and exact stdout and stderr after one
// choice of the autostart entry.
struct ToggleCase {
    const char* name;
    bool enabled_before;
    bool mark_before;
    std::optional<std::string> query_failure;
    std::optional<std::string> change_failure;
    bool enabled_after;
    bool mark_after;
    std::string out;
    std::string err;
};

TEST(ToggleAutostart, FollowsTheQueryAndReportsInOneLine) {
    // The toggle reads the current state and sets the opposite. The failed-query row shows that a
    // failed query counts as off: the stored state is on, yet the entry enables, and the line
    // printed reports true.
    const ToggleCase cases[] = {
        {"on to off", true, true, {}, {}, false, false, "[tray] 开机启动 = false\n", ""},
        {"off to on", false, false, {}, {}, true, true, "[tray] 开机启动 = true\n", ""},
        {"failed query enables",
         true,
         false,
         "query failed",
         {},
         true,
         true,
         "[tray] 开机启动 = true\n",
         ""},
        // The mark is left alone on failure, even where it disagrees with the state.
        {"enabling fails",
         false,
         true,
         {},
         "access denied",
         false,
         true,
         "",
         "[tray] 开机启动切换失败: access denied\n"},
        {"disabling fails",
         true,
         false,
         {},
         "access denied",
         true,
         false,
         "",
         "[tray] 开机启动切换失败: access denied\n"},
    };
    for (const auto& c : cases) {
        TrayRig rig;
        // The mark is seeded from mark_before when the tray is created, and only then is the
        // stored state changed to enabled_before, so the two can disagree as the failure rows
        // require.
        rig.fake->set_autostart(c.mark_before);
        ASSERT_TRUE(rig.create());
        rig.fake->set_autostart(c.enabled_before);
        if (c.query_failure)
            rig.fake->fail_autostart_query(c.query_failure);
        if (c.change_failure)
            rig.fake->fail_autostart_change(c.change_failure);

        // Both streams are captured around the single choice so each row's output is compared on
        // its own.
        CaptureStdout();
        CaptureStderr();
        rig.fake->choose_tray_entry("tray-autostart");
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();

        EXPECT_EQ(rig.fake->autostart_enabled(), c.enabled_after) << c.name;
        EXPECT_EQ(rig.fake->checked_marks().at("tray-autostart"), c.mark_after) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
}

TEST(TrayMenu, ShowBringsTheHiddenMainWindowForward) {
    TrayRig rig;
    ASSERT_TRUE(rig.create());
    ASSERT_FALSE(rig.main_shown());
    rig.fake->choose_tray_entry("tray-show");
    EXPECT_TRUE(rig.main_shown());
}

TEST(TrayMenu, ShowWhileTheSplashIsUpBringsTheSplashForwardInstead) {
    TrayRig rig;
    // A visible splash is built next to the rig's hidden main window before the tray exists.
    rig.fake->on_main([&] {
        platform::WindowDescription splash;
        splash.label = "splash";
        splash.content = platform::AppPage{"index.html"};
        splash.visible = true;
        (void)rig.app->build_window(std::move(splash));
    });
    ASSERT_TRUE(rig.create());
    rig.fake->choose_tray_entry("tray-show");
    EXPECT_FALSE(rig.fake->window("main")->visible) << "no blank main window over the splash";
    EXPECT_TRUE(rig.fake->window("splash")->visible);
    EXPECT_TRUE(rig.fake->window("splash")->focused);

    // Once the splash has made way for the main window, show brings the main window back.
    rig.fake->on_main([&] { (void)rig.app->hide_window(*rig.app->find_window("splash")); });
    // With the splash hidden, show falls through to the main window.
    rig.fake->choose_tray_entry("tray-show");
    EXPECT_TRUE(rig.main_shown());
    EXPECT_FALSE(rig.fake->window("splash")->visible);
}

TEST(TrayMenu, ShortcutSucceedsQuietlyAndReportsAFailureOnStandardError) {
    TrayRig rig;
    ASSERT_TRUE(rig.create());
    // With a known executable path, success writes one shortcut, posts one notification and prints
    // nothing to stderr.
    rig.fake->set_current_exe("/opt/dorvexa/dorvexa");
    CaptureStderr();
    rig.fake->choose_tray_entry("tray-shortcut");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(rig.fake->desktop_shortcuts().size(), 1u);
    EXPECT_EQ(rig.fake->notifications().size(), 1u);

    // An empty error text still prints the prefix, so the line ends right after the separator and
    // space.
    rig.fake->fail_desktop_shortcut("");
    CaptureStderr();
    rig.fake->choose_tray_entry("tray-shortcut");
    EXPECT_EQ(GetCapturedStderr(), "[tray] 快捷方式创建失败: \n");

    // With no executable path, the error comes from FakeShell::current_exe and is reported in the
    // same format.
    rig.fake->set_current_exe(std::nullopt);
    CaptureStderr();
    rig.fake->choose_tray_entry("tray-shortcut");
    EXPECT_EQ(GetCapturedStderr(), "[tray] 快捷方式创建失败: the executable's path is unknown\n");
}

TEST(TrayMenu, QuitExitsWithZeroAndUnknownIdsDoNothing) {
    TrayRig rig;
    ASSERT_TRUE(rig.create());
    // None of these may exit, show the main window or write a shortcut; the list includes case and
    // whitespace variants of the quit id, so ids must match exactly.
    for (const char* id : {"tray-check", "tray-hide", "TRAY-QUIT", "tray-quit ", ""})
        rig.fake->choose_tray_entry(id);
    EXPECT_TRUE(rig.fake->exits().empty());
    EXPECT_FALSE(rig.main_shown());
    EXPECT_TRUE(rig.fake->desktop_shortcuts().empty());
    // Quit goes through app_exit, which records 0 and throws FakeExit on the fake main thread;
    // on_main stores the exception and rethrows it here.
    EXPECT_THROW(rig.fake->choose_tray_entry("tray-quit"), FakeExit);
    EXPECT_EQ(rig.fake->exits(), std::vector<int>{0});
}

TEST(TrayClick, OnlyAReleasedLeftClickShowsTheMainWindow) {
    using E = TrayEvent;
    // Each event differs from a released left-button click in exactly one of kind, button or
    // button state.
    const E others[] = {
        {E::Kind::click, E::Button::left, E::ButtonState::down},
        {E::Kind::click, E::Button::right, E::ButtonState::up},
        {E::Kind::click, E::Button::middle, E::ButtonState::up},
        {E::Kind::double_click, E::Button::left, E::ButtonState::up},
        {E::Kind::enter, E::Button::left, E::ButtonState::up},
        {E::Kind::move, E::Button::left, E::ButtonState::up},
        {E::Kind::leave, E::Button::left, E::ButtonState::up},
    };
    TrayRig rig;
    ASSERT_TRUE(rig.create());
    for (const auto& event : others)
        rig.fake->tray_event(event);
    EXPECT_FALSE(rig.main_shown());
    rig.fake->tray_event({E::Kind::click, E::Button::left, E::ButtonState::up});
    EXPECT_TRUE(rig.main_shown());
}

}  // namespace
}  // namespace dorvexa::testing
