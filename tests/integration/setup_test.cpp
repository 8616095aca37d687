/*
 * Integration tests for shell::setup_app_with, run against a FakeShell on its main thread.
 * SetupTest builds a fresh fake with a temporary folder and a default icon, then passes fixed
 * options whose start_update_check callback records whether a tray existed when it ran. Each test
 * arranges failures or monitor data on the fake, runs setup, and checks the windows, the
 * running-version file, the error-page address and the recorded calls. Tests that need a second
 * run swap in a new fake first, because windows from the earlier run stay on the old one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>

#include "build_settings.h"
#include "main_window_rig.h"
#include "shell/init_script.h"
#include "shell/setup.h"
#include "support/recording_shell.h"
#include "support/update_fixtures.h"
#include "support/wait_until.h"

namespace dorvexa::testing {
namespace {

using namespace std::chrono_literals;

// The main window's expected first address, and the address the watchdog test expects it to load
// twice.
const std::string kLogin(settings::kLoginUrl);

class SetupTest : public ::testing::Test {
  protected:
    // Called by the framework before each test, and called again by the running-version test after
    // it replaces fake, so every new fake gets the same folder and icon.
    void SetUp() override {
        fake->set_temp_dir(temp.path());
        fake->set_default_window_icon(RgbaImage{1, 1, {0, 0, 0, 255}});
    }

    // Reads result after on_main returns, so these tests rely on on_main running the lambda before
    // it returns.
    Result<void> run_setup(const platform::ShellHandle& handle) {
        Result<void> result;
        fake->on_main([&] { result = shell::setup_app_with(handle, options); });
        return result;
    }
    Result<void> run_setup() { return run_setup(app); }

    TempDir temp;
    // fake is declared before app because members are initialised in declaration order and app is
    // taken from fake->handle().
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
    // The start-up update check is recorded, with what setup had built by then.
    std::vector<std::string> update_check_saw;
    // error_page is shared so tests can read the address after setup. kNeverStep keeps the
    // watchdog from acting unless a test sets a real step.
    shell::SetupOptions options{.error_page = std::make_shared<shell::ErrorPageUrl>(),
                                .watchdog_step = kNeverStep,
                                .start_update_check = [this](const platform::ShellHandle&) {
                                    // Reads fake when the callback runs, so after fake is replaced
                                    // it sees the new shell.
                                    update_check_saw.push_back(fake->tray() ? "tray" : "no tray");
                                }};
};

TEST_F(SetupTest, StartsTheUpdateCheckOnceAsItsLastStep) {
    ASSERT_TRUE(run_setup());
    // Exactly one entry, "tray", shows the check ran once and only after the tray was built.
    EXPECT_EQ(update_check_saw, std::vector<std::string>{"tray"});
}

TEST_F(SetupTest, AFailingStepStartsNoUpdateCheck) {
    fake->fail_build_window("main", "no main window");
    ASSERT_FALSE(run_setup());
    EXPECT_TRUE(update_check_saw.empty());
}

// RecordingShell wraps the fake and logs each call. navigate_window is among the filter prefixes
// but absent from the expected list, so setup itself must navigate no window.
TEST_F(SetupTest, RunsItsStepsInOrder) {
    auto recording = std::make_shared<RecordingShell>(fake);
    ASSERT_TRUE(run_setup(platform::ShellHandle(recording)));
    // The calls of the window steps; the other steps' calls are checked by their own tests.
    std::vector<std::string> calls;
    for (const auto& call : recording->calls())
        for (const char* step :
             {"temp_dir", "build_window", "window_monitor", "set_window_position", "window_url",
              "navigate_window", "remove_app_menu"})
            if (call.starts_with(step))
                calls.push_back(call);
    const std::vector<std::string> expected = {
        "temp_dir",
        "build_window splash",
        "window_monitor splash",
        "set_window_position splash",
        "window_url splash",
        "build_window main",
        "remove_app_menu",
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(SetupTest, LeavesTheSplashShownAndTheMainWindowHidden) {
    ASSERT_TRUE(run_setup());
    const auto splash = fake->window("splash");
    const auto main = fake->window("main");
    ASSERT_TRUE(splash && main);
    EXPECT_TRUE(splash->visible);
    EXPECT_FALSE(main->visible);
    // Comparing ids shows the splash was built before the main window.
    EXPECT_LT(splash->handle.id, main->handle.id);
    EXPECT_EQ(fake->remove_app_menu_calls(), 1);
}

TEST_F(SetupTest, WritesTheRunningVersionFileWithNoLineBreak) {
    // The old text is longer and ends in a newline, so an exact "0.1.8" afterwards proves the file
    // was replaced whole, not overwritten in place.
    write_file(temp / "dorvexa-running-version.txt", "0.1.7 and a longer earlier text\n");
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(read_file(temp / "dorvexa-running-version.txt"), "0.1.8");
}

// What another user may leave under the running-version file's name in the shared temporary
// folder. Tests run as root; "another user" is nobody.
TEST_F(SetupTest, TheRunningVersionFileNeverWritesThroughALinkNorOverAnotherUsersFile) {
    const uid_t nobody = 65534;
    const auto file = temp / "dorvexa-running-version.txt";
    const auto victim = temp / "victim";
    // plant prepares what sits under the file's name before setup runs. replaced says whether
    // setup should put its own regular file there.
    struct Case {
        std::string name;
        std::function<void()> plant;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"another user's link",
         [&] {
             std::filesystem::create_symlink(victim, file);
             ASSERT_EQ(::lchown(file.c_str(), nobody, nobody), 0);
         },
         false},
        {"another user's file",
         [&] {
             write_file(file, "theirs");
             ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
         },
         false},
        {"a link of our own", [&] { std::filesystem::create_symlink(victim, file); }, true},
    };
    // Each case starts with the name cleared and the victim file rewritten, so no case sees what
    // an earlier one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        write_file(victim, "a file the user can write");
        c.plant();
        // A zero umask means the 0644 check below can only pass if setup sets the mode itself.
        const mode_t old_mask = ::umask(0);
        const auto done = run_setup();
        ::umask(old_mask);
        // Setup must still succeed when it leaves another user's entry alone.
        ASSERT_TRUE(done) << "setup goes on";
        EXPECT_TRUE(fake->window("splash"));
        EXPECT_EQ(read_file(victim), "a file the user can write");
        struct stat st{};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read_file(file), "0.1.8");
            EXPECT_EQ(st.st_mode & 0777, 0644u) << "whatever the umask";
        } else {
            // The entry still belongs to nobody, not to the test's own user.
            EXPECT_NE(st.st_uid, ::geteuid()) << "left alone";
        }
        // Finding any leftover entry whose name starts with ".dorvexa-running-version" fails the
        // case.
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".dorvexa-running-version"))
                << "no new file left behind";
        // A new fake is needed because the finished run's windows stay on the old one. app is
        // reset to the new handle and SetUp reapplies the folder and icon.
        fake = FakeShell::create();
        app = fake->handle();
        SetUp();
    }
}

// A named way to make a temporary folder setup cannot write the version file into. The name
// becomes the test's suffix.
struct UnwritableFolder {
    std::string name;
    std::function<std::filesystem::path(const TempDir&)> make;
};

class UnwritableTempFolderTest : public SetupTest,
                                 public ::testing::WithParamInterface<UnwritableFolder> {};

TEST_P(UnwritableTempFolderTest, SetupGoesOnAndTheSplashShows) {
    // Overrides the folder SetUp set, before setup runs.
    fake->set_temp_dir(GetParam().make(temp));
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(fake->window("splash"));
    EXPECT_TRUE(fake->window("splash")->visible);
    EXPECT_TRUE(fake->window("main"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTempFolderTest,
    ::testing::Values(
        // Refuses new files even for root.
        UnwritableFolder{"read_only_file_system",
                         [](const TempDir&) { return std::filesystem::path("/proc"); }},
        UnwritableFolder{"missing_folder",
                         [](const TempDir& t) { return t / "missing" / "deeper"; }},
        UnwritableFolder{"name_taken_by_a_folder",
                         [](const TempDir& t) {
                             // A directory under the file's name leaves nothing setup can write as
                             // a file there.
                             std::filesystem::create_directories(t / "dorvexa-running-version.txt");
                             return t.path();
                         }}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupTest, SplashBuildFailureEndsSetupWithItsError) {
    fake->fail_build_window("splash", "no display");
    const auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no display");
    // The splash is the first window built, so its failure leaves no window at all and skips menu
    // removal.
    EXPECT_TRUE(fake->all_windows().empty());
    EXPECT_EQ(fake->remove_app_menu_calls(), 0);
}

TEST_F(SetupTest, MainBuildFailureEndsSetupWithItsError) {
    fake->fail_build_window("main", "web view refused");
    const auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "web view refused");
    // The splash survives the main window's failure, and menu removal is still skipped.
    EXPECT_TRUE(fake->window("splash"));
    EXPECT_FALSE(fake->window("main"));
    EXPECT_EQ(fake->remove_app_menu_calls(), 0);
}

TEST_F(SetupTest, UnreadableSplashAddressEndsSetupWithItsError) {
    fake->fail_window_url("no address yet");
    const auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no address yet");
    EXPECT_FALSE(fake->window("main"));
    // A failing window_url stops setup before the main window is built and before the error-page
    // address is stored.
    EXPECT_FALSE(options.error_page->get());
}

TEST_F(SetupTest, CentresTheSplashOnItsMonitor) {
    fake->set_monitor(platform::Monitor{{0, 0}, {1920, 1080}, 1.5});
    ASSERT_TRUE(run_setup());
    // These numbers fit a splash of 500 by 384 logical pixels. At scale 1.5 that is 750 by 576
    // physical, so (1920-750)/2 = 585 and (1080-576)/2 = 252.
    EXPECT_EQ(fake->window("splash")->position, (platform::PhysicalPosition{585, 252}));
}

TEST_F(SetupTest, CentresOnAMonitorLeftOfThePrimary) {
    fake->set_monitor(platform::Monitor{{-1920, 0}, {1920, 1080}, 1.0});
    ASSERT_TRUE(run_setup());
    // At scale 1.0 the same splash is 500 by 384, so x is -1920 + (1920-500)/2 = -1210, and y is
    // (1080-384)/2 = 348.
    EXPECT_EQ(fake->window("splash")->position, (platform::PhysicalPosition{-1920 + 710, 348}));
}

TEST_F(SetupTest, CentringProblemsLeaveTheSplashWhereItIs) {
    {
        // With no monitor, setup gives no position and the splash keeps none.
        fake->set_monitor(std::nullopt);
        ASSERT_TRUE(run_setup());
        EXPECT_FALSE(fake->window("splash")->position);
    }
    // Case 0 fails the monitor query and case 1 fails the move. Each uses its own fake and options
    // so the fixture's state is untouched. In both, setup succeeds and still builds the main
    // window.
    for (int failing = 0; failing < 2; ++failing) {
        auto other = FakeShell::create();
        other->set_temp_dir(temp.path());
        other->set_default_window_icon(RgbaImage{1, 1, {0, 0, 0, 255}});
        if (failing == 0)
            other->fail_monitor_query("no screen information");
        else
            other->fail_set_position("the window manager refused");
        Result<void> result;
        other->on_main([&] {
            result = shell::setup_app_with(
                other->handle(), {.error_page = std::make_shared<shell::ErrorPageUrl>(),
                                  .watchdog_step = kNeverStep,
                                  .start_update_check = [](const platform::ShellHandle&) {}});
        });
        EXPECT_TRUE(result) << failing;
        EXPECT_FALSE(other->window("splash")->position);
        EXPECT_TRUE(other->window("main"));
    }
}

TEST_F(SetupTest, ErrorPageAddressComesFromTheSplash) {
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(options.error_page->get());
    // The stored address must equal what derive_error_page_url gives for the splash's address.
    EXPECT_EQ(*options.error_page->get(),
              shell::derive_error_page_url(fake->window("splash")->url));
    EXPECT_TRUE(options.error_page->get()->ends_with("/error.html"));
}

TEST_F(SetupTest, AnErrorPageAddressAlreadySetKeepsItsFirstValue) {
    // set_once before setup stands in for an address stored earlier. Setup's own attempt must not
    // replace it.
    options.error_page->set_once("dorvexa://first/error.html");
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(*options.error_page->get(), "dorvexa://first/error.html");
}

TEST_F(SetupTest, BuildsTheMainWindowWithItsAgentScriptAndHandlers) {
    ASSERT_TRUE(run_setup());
    const auto main = *fake->window("main");
    ASSERT_TRUE(std::holds_alternative<platform::RemoteUrl>(main.description.content));
    EXPECT_EQ(std::get<platform::RemoteUrl>(main.description.content).url, kLogin);
    EXPECT_FALSE(main.description.visible);
    EXPECT_EQ(main.description.user_agent, shell::main_user_agent("0.1.8"));
    EXPECT_EQ(main.description.initialization_script, std::string(shell::kMainInitScript));

    // The navigation handler holds the shell: another host goes to the browser.
    EXPECT_EQ(fake->user_navigates("main", "https://example.org/"),
              platform::NavigationDecision::cancel);
    EXPECT_EQ(fake->opened_in_browser(), std::vector<std::string>{"https://example.org/"});
    // The page-load handler swaps the splash for the main window.
    fake->finish_load("main");
    EXPECT_FALSE(fake->window("splash")->visible);
    EXPECT_TRUE(fake->window("main")->visible);
    EXPECT_TRUE(fake->window("main")->focused);
}

TEST_F(SetupTest, MenuRemovalFailureIsIgnored) {
    // The failure is only recorded; setup still succeeds after its single removal attempt.
    fake->fail_remove_app_menu("no menu bar here");
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(fake->remove_app_menu_calls(), 1);
}

TEST_F(SetupTest, StartsTheFirstWatchdogWhenTheMainWindowExists) {
    // A 20 ms step lets the watchdog act within the test. wait_until polls until the main window
    // is visible and showing the error page.
    options.watchdog_step = 20ms;
    ASSERT_TRUE(run_setup());
    ASSERT_TRUE(wait_until([&] {
        const auto main = fake->window("main");
        return main && main->visible && main->url == *options.error_page->get();
    }));
    // Draining pending work first keeps the navigation list stable. The expected list has the
    // login address twice, then the error page.
    fake->drain();
    EXPECT_EQ(fake->window("main")->navigations,
              (std::vector<std::string>{kLogin, kLogin, std::string(*options.error_page->get())}));
    EXPECT_FALSE(fake->window("splash")->visible);
}

}  // namespace
}  // namespace dorvexa::testing
