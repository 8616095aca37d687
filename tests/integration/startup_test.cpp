/*
 * Integration tests for the start-up path: shell::run_with is driven against FakeBackend and a
 * FakeShell, and the tests check what it registers and how the process ends. The successful run
 * uses the real manifest builder. It is expected never to return normally and to leave through the
 * FakeExit with code 0 that FakeBackend::run throws after the setup hook. The death tests run in a
 * child process and check the exit code and stderr for three cases: a manifest that fails, a
 * manifest callback that throws, and a setup hook whose window build fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "base/fatal.h"
#include "manifest/build_app_manifest.h"
#include "shell/run.h"
#include "support/fake_shell.h"
#include "support/update_fixtures.h"

namespace dorvexa::testing {
namespace {

using platform::ServiceKind;

// Adapts the real manifest builder to the callback shape run_with takes, so the successful run and
// the setup-failure test both go through the genuine asset-to-context step.
Result<manifest::AppContext> real_manifest(AssetTable assets) {
    return manifest::build_app_manifest(std::move(assets));
}

TEST(StartupTest, RegistersTheServicesInOrderThenRunsSetup) {
    TempDir temp;
    auto fake = FakeShell::create();
    fake->set_temp_dir(temp.path());
    // A 1x1 opaque pixel; the fake hands back whatever is set here from default_window_icon.
    fake->set_default_window_icon(RgbaImage{1, 1, {0, 0, 0, 255}});
    FakeBackend backend(fake);
    try {
        // run_with is expected to end only by throwing: FakeBackend::run throws FakeExit{0} once
        // the setup hook succeeds, so reaching the next line means it returned.
        shell::run_with(backend, real_manifest);
        FAIL() << "run_with returned";
    } catch (const FakeExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    const std::vector<ServiceKind> expected = {
        ServiceKind::single_instance, ServiceKind::window_state, ServiceKind::updater,
        ServiceKind::deep_link,       ServiceKind::opener,       ServiceKind::dialog,
        ServiceKind::notification,    ServiceKind::autostart,
    };
    EXPECT_EQ(backend.services, expected);
    ASSERT_TRUE(backend.builder);
    // Index 1 is window_state in the order checked above; the indices 0 and 7 below rely on the
    // same order, so reordering registrations shifts all three checks.
    const auto& window_state = backend.builder->services().at(1);
    EXPECT_EQ(window_state.window_state_excluded,
              (std::vector<std::string>{"update-progress", "splash"}));
    const platform::WindowStateKinds& kinds = window_state.window_state_kinds;
    EXPECT_TRUE(kinds.size && kinds.position && kinds.maximized && kinds.visible &&
                kinds.decorations && kinds.fullscreen);
    // single_instance must carry a handler for a second launch, and autostart must register no
    // extra launch arguments.
    EXPECT_TRUE(backend.builder->services().at(0).on_second_instance);
    EXPECT_TRUE(backend.builder->services().at(7).autostart_args.empty());
    EXPECT_TRUE(backend.builder->window_event_hook());
    ASSERT_TRUE(backend.context);
    EXPECT_TRUE(backend.context->assets);
    // The setup hook ran: the splash is up and the main window waits hidden.
    EXPECT_TRUE(fake->window("splash") && fake->window("splash")->visible);
    EXPECT_TRUE(fake->window("main") && !fake->window("main")->visible);
}

class StartupDeathTest : public ::testing::Test {
  protected:
    // The threadsafe style re-executes the test binary for each death test instead of only
    // forking, which matters because every FakeShell starts its own main-loop thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, AFailedManifestEndsTheProcessWith101) {
    EXPECT_EXIT(
        {
            auto fake = FakeShell::create();
            FakeBackend backend(fake);
            shell::run_with(backend, [](AssetTable) -> Result<manifest::AppContext> {
                // stderr is matched on "application context", not on this message, so only the
                // wrapping text is pinned.
                return fail("a pattern does not compile");
            });
        },
        ::testing::ExitedWithCode(101), "application context");
}

TEST_F(StartupDeathTest, AManifestThreadThatThrowsEndsTheProcessWith101) {
    EXPECT_EXIT(
        {
            auto fake = FakeShell::create();
            FakeBackend backend(fake);
            shell::run_with(backend, [](AssetTable) -> Result<manifest::AppContext> {
                // An exception escaping the manifest callback must also end with 101; the empty
                // pattern accepts any stderr.
                throw std::runtime_error("broken");
            });
        },
        ::testing::ExitedWithCode(101), "");
}

TEST_F(StartupDeathTest, AFailingSetupStopsTheProgramWithItsText) {
    // Created in the parent, so the folder outlives the child and the parent can look inside it
    // afterwards.
    const DeathTestTempDir temp;
    EXPECT_EXIT(
        {
            auto fake = FakeShell::create();
            fake->set_temp_dir(temp.path());
            fake->fail_build_window("splash", "no display available");
            FakeBackend backend(fake);
            shell::run_with(backend, real_manifest);
        },
        ::testing::ExitedWithCode(kFatalExitCode), "no display available");
    // What the child wrote there went with the folder.
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "dorvexa-running-version.txt"));
}

}  // namespace
}  // namespace dorvexa::testing
