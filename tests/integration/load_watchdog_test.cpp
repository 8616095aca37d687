/*
 * Exercises the load watchdog two ways: its body called directly for a fixed generation against
 * windows without handlers, and the whole cycle with real watchdog threads started through
 * start_load_watchdog and the handlers MainWindowRig wires. The body compares its generation with
 * the state's and stops if the load has finished. Otherwise it spends up to two retries on reloads
 * of the login page, then shows the error page, hides the splash and writes one line to standard
 * error. start_load_watchdog decides from loaded, ever_loaded and failed whether a new generation
 * begins. The timeline cases rely on a step that is long compared with the fake main thread's
 * work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "main_window_rig.h"
#include "support/wait_until.h"

namespace dorvexa::testing {
namespace {

using namespace std::chrono_literals;
using shell::load_watchdog;

// A std::string copy of the setting, so the expected lines and navigation lists below can be built
// with +.
const std::string kLogin(settings::kLoginUrl);

// The watchdog body run on the test thread against windows without handlers, so that no
// reload starts a new generation: each case is one generation from start to end.
class WatchdogBodyTest : public ::testing::Test {
  protected:
    // Builds the splash on the fake main thread and sets the error address from it;
    // main_window=false leaves out the main window, so the body finds nothing to reload.
    void build_windows(bool main_window = true) {
        fake->on_main([&] {
            auto splash = app->build_window(shell::splash_window_description());
            // The error address is derived from the splash window's own address, the same way the
            // rig derives it.
            error_page.set_once(shell::derive_error_page_url(*app->window_url(*splash)));
            if (main_window) {
                platform::WindowDescription main;
                main.label = "main";
                // The main window starts hidden on the login page, so the tests can see the
                // watchdog show it.
                main.content = platform::RemoteUrl{kLogin};
                main.visible = false;
                (void)app->build_window(std::move(main));
            }
        });
    }

    // Each test gets its own fake shell; the handle is what load_watchdog acts on.
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
    // Passed to the body by reference; tests set generation, loaded and retries before the call
    // and read them afterwards.
    shell::LoadState state;
    // Stays unset in a test that builds its windows without build_windows, which is how the
    // no-error-page case is made.
    shell::ErrorPageUrl error_page;
};

TEST_F(WatchdogBodyTest, GivingUpSaysWhyOnStandardErrorOnce) {
    struct Case {
        const char* name;
        std::vector<platform::LoadFailure> failures;
        std::string line;
    };
    // Each case feeds its failures into a fresh state and expects one exact line: only the last
    // recorded failure is named, line breaks and carriage returns become spaces, and an empty
    // reason gets a fixed phrase.
    const Case cases[] = {
        {"no load failed",
         {},
         "[shell] showing the error page: no load failed, and " + kLogin +
             " did not finish loading in time\n"},
        {"the latest failure counts",
         {{"https://app.dorvexa.test/a", "Load request cancelled"},
          {kLogin, "Could not connect: Connection refused"}},
         "[shell] showing the error page: the last failed load was " + kLogin +
             ": Could not connect: Connection refused\n"},
        {"one line whatever the reason holds",
         {{kLogin, "first\nsecond\r"}},
         "[shell] showing the error page: the last failed load was " + kLogin +
             ": first second \n"},
        {"an empty reason",
         {{kLogin, ""}},
         "[shell] showing the error page: the last failed load was " + kLogin +
             ": the engine gave no reason\n"},
    };
    build_windows();
    for (const Case& c : cases) {
        // A new state per case, so failures and retries from the previous case do not carry over;
        // the windows and the error address are shared.
        shell::LoadState fresh;
        for (const auto& failure : c.failures)
            fresh.record_failure(failure);
        // Equal to the generation passed below, so the body is current and runs to its end.
        fresh.generation = 1;
        ::testing::internal::CaptureStderr();
        // A 1 ms step keeps the wait between looks short.
        load_watchdog(app, fresh, 1, error_page, 1ms);
        // Runs the window work posted to the fake main thread before the captured output is
        // compared.
        fake->drain();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

TEST_F(WatchdogBodyTest, SupersededGenerationEndsWithoutActing) {
    build_windows();
    // The state has moved on to generation 2 while this body was started for 1, so it must stop
    // without navigating, retrying or failing.
    state.generation = 2;
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    EXPECT_TRUE(fake->window("main")->navigations.empty());
    EXPECT_EQ(state.retries(), 0u);
    EXPECT_FALSE(state.failed);
}

TEST_F(WatchdogBodyTest, FinishedLoadEndsWithoutActing) {
    build_windows();
    state.generation = 1;
    // A load already finished at the first look ends the body at once.
    state.loaded = true;
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    EXPECT_TRUE(fake->window("main")->navigations.empty());
    EXPECT_EQ(state.retries(), 0u);
}

TEST_F(WatchdogBodyTest, ReloadsTwiceThenShowsTheErrorPage) {
    build_windows();
    state.generation = 1;
    // With no handlers a reload never finishes and never starts a new generation, so this single
    // body spends both retries: two login reloads, then the error page.
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    const auto main = *fake->window("main");
    EXPECT_EQ(main.navigations,
              (std::vector<std::string>{kLogin, kLogin, std::string(*error_page.get())}));
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(fake->window("splash")->visible);
    EXPECT_TRUE(state.failed);
    // Giving up resets the retry count, so a later generation again has both retries.
    EXPECT_EQ(state.retries(), 0u);
    EXPECT_FALSE(state.loaded);
}

TEST_F(WatchdogBodyTest, RetriesLeftByAnEarlierGenerationCount) {
    build_windows();
    state.generation = 1;
    // Two retries taken earlier leave none for this generation, so the body goes straight to the
    // error page.
    ASSERT_TRUE(state.add_retry_if_below(2));
    ASSERT_TRUE(state.add_retry_if_below(2));
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    EXPECT_EQ(fake->window("main")->navigations,
              std::vector<std::string>{std::string(*error_page.get())});
    EXPECT_TRUE(state.failed);
}

TEST_F(WatchdogBodyTest, WithoutTheMainWindowRetriesStillCountAndTheSplashHides) {
    // With no main window the reloads have nothing to navigate, yet the retries are still spent
    // and reset, failed is set and the splash is hidden.
    build_windows(/*main_window=*/false);
    state.generation = 1;
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    EXPECT_TRUE(state.failed);
    EXPECT_EQ(state.retries(), 0u);
    EXPECT_FALSE(fake->window("splash")->visible);
}

// A page finishes after the watchdog woke and looked, while the event loop is busy: the
// watchdog must see it before it reloads the page or covers it with the error page.
TEST_F(WatchdogBodyTest, APageThatFinishesAsTheWatchdogWakesIsNeitherReloadedNorCovered) {
    build_windows();
    // The splash is shown first so the test can check that it stays shown.
    fake->on_main([&] { (void)app->show_window(*app->find_window("splash")); });
    // With 0 retries taken the body would reload; with 2 it would show the error page; in both the
    // late finish must stop it.
    for (const std::uint32_t retries_before : {0u, 2u}) {
        SCOPED_TRACE(retries_before);
        state.generation = 1;
        state.loaded = false;
        state.reset_retries();
        for (std::uint32_t i = 0; i < retries_before; ++i)
            ASSERT_TRUE(state.add_retry_if_below(2));

        std::promise<void> release;
        std::shared_future<void> busy = release.get_future().share();
        // Holds the fake main thread in a task that blocks until release is set.
        ASSERT_TRUE(app->run_on_main_thread([busy] { busy.wait(); }));
        // Once the blocking task has left the queue, the loop is busy running it.
        ASSERT_TRUE(wait_until([&] { return fake->queued_tasks() == 0; }));  // the loop is held
        std::thread watchdog([&] { load_watchdog(app, state, 1, error_page, 1ms); });
        ASSERT_TRUE(wait_until([&] { return fake->queued_tasks() == 1; }));  // it woke and looked
        // The load finishes only now, after the watchdog looked but before its queued task runs,
        // so the body must check loaded again on the main thread.
        state.loaded = true;
        release.set_value();
        // After the join the body has returned, so the drain sees everything it posted.
        watchdog.join();
        fake->drain();

        EXPECT_TRUE(fake->window("main")->navigations.empty());
        EXPECT_FALSE(fake->window("main")->visible);
        EXPECT_TRUE(fake->window("splash")->visible);
        EXPECT_FALSE(state.failed);
        // A late finish leaves the retry count where it was, whether 0 or 2.
        EXPECT_EQ(state.retries(), retries_before);
    }
}

TEST_F(WatchdogBodyTest, WithoutTheErrorPageTheMainWindowKeepsItsPageAndShows) {
    // Builds the windows without setting error_page, so giving up has no error address to navigate
    // to.
    fake->on_main([&] {
        (void)app->build_window(shell::splash_window_description());
        platform::WindowDescription main;
        main.label = "main";
        main.content = platform::RemoteUrl{kLogin};
        main.visible = false;
        (void)app->build_window(std::move(main));
    });
    state.generation = 1;
    load_watchdog(app, state, 1, error_page, 1ms);
    fake->drain();
    const auto main = *fake->window("main");
    // Two reloads and no third navigation; main is still shown and failed is still set.
    EXPECT_EQ(main.navigations, (std::vector<std::string>{kLogin, kLogin}));
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(fake->window("splash")->visible);
    EXPECT_TRUE(state.failed);
}

TEST(StartLoadWatchdogTest, StartsANewGenerationUnlessAPageLoadedOutsideTheErrorState) {
    auto fake = FakeShell::create();
    auto state = std::make_shared<shell::LoadState>();
    auto error_page = std::make_shared<shell::ErrorPageUrl>();
    // Nothing has loaded yet: a new generation starts, numbered 1, and loaded is cleared for it.
    state->loaded = true;
    // kNeverStep keeps each started thread asleep past the test, so only the synchronous changes
    // are checked.
    shell::start_load_watchdog(state, fake->handle(), error_page, kNeverStep);
    EXPECT_EQ(state->generation, 1u);
    EXPECT_FALSE(state->loaded);

    // A page has loaded and the error state is off, so no generation starts and loaded is kept.
    state->ever_loaded = true;
    state->loaded = true;
    shell::start_load_watchdog(state, fake->handle(), error_page, kNeverStep);
    EXPECT_EQ(state->generation, 1u);
    EXPECT_TRUE(state->loaded);

    // The error state outweighs ever_loaded, so generation 2 starts.
    state->failed = true;
    shell::start_load_watchdog(state, fake->handle(), error_page, kNeverStep);
    EXPECT_EQ(state->generation, 2u);
    EXPECT_FALSE(state->loaded);
}

// The whole cycle with real watchdog threads and the real handlers: every reload is a service
// navigation that starts the next generation. The step is short but far above the time the
// fake main thread needs to run a posted navigation, so the order below is the only one.
constexpr shell::WatchdogStep kStep = 60ms;

// Starts the watchdog on the fake main thread right after the rig is built, so each test begins at
// generation 1 with a real thread stepping every 60 ms.
class WatchdogTimelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.build();
        rig.fake->on_main(
            [&] { shell::start_load_watchdog(rig.state, rig.app, rig.error_page, rig.step); });
    }
    // The error page counts only when main is both visible and on the error address.
    bool error_page_showing() const {
        const auto main = rig.main();
        return main.visible && main.url == rig.error_url;
    }
    MainWindowRig rig{kStep};
};

TEST_F(WatchdogTimelineTest, TwoReloadsThenTheErrorPage) {
    ASSERT_TRUE(wait_until([&] { return error_page_showing(); }));
    // Drains so that the posted show and focus have run before the window is read.
    rig.fake->drain();
    const auto main = rig.main();
    EXPECT_EQ(main.navigations, (std::vector<std::string>{kLogin, kLogin, rig.error_url}));
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(rig.splash().visible);
    EXPECT_TRUE(rig.state->failed);
    EXPECT_EQ(rig.state->retries(), 0u);
    EXPECT_EQ(rig.state->generation, 3u) << "the start and two reloads; the error page starts none";
}

TEST_F(WatchdogTimelineTest, AFinishAfterOneTimeoutEndsTheCycle) {
    // One navigation means one timeout has passed and one retry was taken.
    ASSERT_TRUE(wait_until([&] { return rig.main().navigations.size() == 1; }));
    EXPECT_EQ(rig.state->retries(), 1u);
    // finish_load runs the page-load handler before returning, so the next line already sees the
    // retries reset.
    rig.fake->finish_load("main");
    EXPECT_EQ(rig.state->retries(), 0u);
    EXPECT_TRUE(rig.state->ever_loaded);
    EXPECT_TRUE(rig.main().visible);
    EXPECT_TRUE(rig.main().focused);
    EXPECT_FALSE(rig.splash().visible);
    // The live generation wakes within one step, sees the finished load and ends.
    std::this_thread::sleep_for(kStep * 4);
    rig.fake->drain();
    // Still one navigation: no reload follows the finish.
    EXPECT_EQ(rig.main().navigations.size(), 1u);
    EXPECT_FALSE(rig.state->failed);
}

TEST_F(WatchdogTimelineTest, AfterALoadLaterNavigationsStartNoWatchdog) {
    // Finishing first sets ever_loaded, so the navigation handler starts no generation afterwards.
    rig.fake->finish_load("main");
    // generation is atomic; its value is copied for the comparison below.
    const auto generation = rig.state->generation.load();
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), platform::NavigationDecision::allow);
    EXPECT_EQ(rig.state->generation, generation);
    std::this_thread::sleep_for(kStep * 4);
    rig.fake->drain();
    EXPECT_TRUE(rig.main().navigations.empty())
        << "a navigation that never finishes changes nothing";
    EXPECT_FALSE(rig.state->failed);
}

TEST_F(WatchdogTimelineTest, FromTheErrorStateAServiceNavigationLoadsAgainWithRetriesReset) {
    ASSERT_TRUE(wait_until([&] { return error_page_showing(); }));
    rig.fake->finish_load("main");  // the error page itself finished: nothing changes
    EXPECT_TRUE(rig.state->failed);

    // The error page's countdown returns to the login page.
    EXPECT_EQ(rig.fake->user_navigates("main", kLogin), platform::NavigationDecision::allow);
    // The service navigation clears failed, resets retries and brings the splash to the front,
    // with main left visible.
    EXPECT_FALSE(rig.state->failed);
    EXPECT_EQ(rig.state->retries(), 0u);
    EXPECT_TRUE(rig.splash().visible);
    EXPECT_TRUE(rig.splash().focused);
    EXPECT_TRUE(rig.main().visible) << "left shown under the splash";

    // A full cycle again: two reloads before the error page, so the count started at 0.
    ASSERT_TRUE(wait_until([&] { return rig.main().navigations.size() == 6; }));
    rig.fake->drain();
    const std::vector<std::string> expected = {kLogin, kLogin, rig.error_url,
                                               kLogin, kLogin, rig.error_url};
    // Both cycles alike: login, login, error page, twice over.
    EXPECT_EQ(rig.main().navigations, expected);
    EXPECT_TRUE(rig.state->failed);
    EXPECT_FALSE(rig.splash().visible);
}

}  // namespace
}  // namespace dorvexa::testing
