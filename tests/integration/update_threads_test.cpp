/*
 * Integration tests for updater::manual_update_check and updater::startup_update_thread in the
 * UpdaterTest environment. There a local HTTP server serves a manifest and a signed package, and
 * the FakeShell records dialogs, windows and exits. One test runs two manual checks on separate
 * threads and holds the download so that both progress windows exist at once. The others check
 * that the start-up check stays quiet when the served version is not newer, and how a failed
 * portable check is reported.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/updater_test_env.h"
#include "updater/update_threads.h"

namespace dorvexa::testing {
namespace {

// The manifest route the portable copy fetches; each test serves or fails this path.
constexpr const char* kManifestPath = "/kelmoraAPP/portable-latest.json";

class UpdateThreads : public UpdaterTest {};

// Two checks at once: the later one's progress window takes the place of the earlier one's,
// and both run to their end.
TEST_F(UpdateThreads, TwoChecksAtOnceAndTheLaterWindowReplacesTheEarlier) {
    make_portable_copy();
    auto package = signed_package(make_zip({{"dorvexa", "the new version"}}));
    // The download is held after its first bytes until both checks have their windows.
    server.set_route("/pkg.zip", HttpRoute::ok(package.bytes).holding_after(100));
    serve_manifest(kManifestPath, manifest("0.2.0", server.url("/pkg.zip"), package.signature));
    config.http.stall_timeout = std::chrono::seconds(30);
    // One yes for each check's dialog; once answers run out, the fake answers every further dialog
    // with false.
    shell->answer_dialogs({true, true});

    // Each check ends by exiting, which the fake turns into FakeExit; swallowing it lets the
    // thread finish so join returns.
    auto run_check = [&] {
        try {
            updater::manual_update_check(shell->handle(), config);
        } catch (const FakeExit&) {
        }
    };
    std::thread first(run_check);
    ASSERT_TRUE(eventually([&] { return shell->window("update-progress").has_value(); }));
    const auto first_window = *shell->window("update-progress");
    std::thread second(run_check);
    // Kept rather than asserted at once, because an early return here would leave both threads
    // unjoined while the download is still held.
    const bool both_open = eventually([&] { return shell->all_windows().size() == 2; });
    EXPECT_TRUE(shell->exits().empty()) << "the first download is still held";
    server.release_held();
    first.join();
    second.join();
    ASSERT_TRUE(both_open);

    const auto windows = shell->all_windows();
    ASSERT_EQ(windows.size(), 2u);
    // all_windows includes closed windows ordered by id, which is creation order, so entry 0 is
    // the earlier progress window.
    EXPECT_EQ(windows[0].handle, first_window.handle);
    EXPECT_TRUE(windows[0].closed);
    EXPECT_FALSE(windows[1].closed);
    EXPECT_EQ(windows[1].description.title, "正在下载更新 0.2.0");
    EXPECT_EQ(shell->dialogs().size(), 2u);
    EXPECT_EQ(shell->exits(), (std::vector<int>{0, 0}));
}

TEST_F(UpdateThreads, TheStartUpCheckIsSilentWhenUpToDate) {
    make_portable_copy();
    // 0.1.8 equals the fake's package_version, so the served release is not newer.
    serve_manifest(kManifestPath, manifest("0.1.8", server.url("/pkg.zip"), "s"));
    auto lines = capture_lines([&] {
        updater::startup_update_thread(shell->handle(), std::chrono::milliseconds(1), config);
    });
    EXPECT_TRUE(shell->dialogs().empty());
    EXPECT_TRUE(lines.err.empty());
    // The same up-to-date state, checked manually, must produce exactly one dialog saying so,
    // unlike the silent start-up check.
    auto manual = capture_lines([&] { updater::manual_update_check(shell->handle(), config); });
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message, "当前已是最新版本。");
}

TEST_F(UpdateThreads, APortableFailureWritesNoThreadLine) {
    make_portable_copy();
    server.set_route(kManifestPath, HttpRoute::with_status(404));
    auto lines = capture_lines([&] {
        updater::startup_update_thread(shell->handle(), std::chrono::milliseconds(1), config);
    });
    EXPECT_TRUE(lines.err.empty());
    // The failure appears as a single stdout line from the portable path, with nothing on stderr.
    ASSERT_EQ(lines.out.size(), 1u);
    EXPECT_TRUE(lines.out[0].starts_with("[updater] 便携版更新失败: HTTP status 404"));
    EXPECT_TRUE(shell->dialogs().empty());
}

}  // namespace
}  // namespace dorvexa::testing
