/*
 * Tests the JavaScript texts sent to the update progress page and the throttle
 * due_progress_script. The percentage is printed with one decimal and byte counts in full as
 * unsigned 64-bit numbers. The first call after starting_at reports at once, and later calls
 * report only when at least 120 ms have passed since the last report. A missing or zero total
 * gives the indeterminate script.
 */
#include "updater/download_progress.h"

#include <gtest/gtest.h>

#include "updater/progress_window.h"

namespace dorvexa::updater {
namespace {

using std::chrono::milliseconds;

TEST(ProgressScripts, AreTheExactTexts) {
    EXPECT_EQ(set_progress_script(25.0, 1048576, 4194304),
              "window.setProgress(25.0, 1048576, 4194304);");
    // One third of 100 is printed rounded to 33.3.
    EXPECT_EQ(set_progress_script(100.0 / 3.0, 1, 3), "window.setProgress(33.3, 1, 3);");
    // Values over 100 percent are printed as given, not clamped.
    EXPECT_EQ(set_progress_script(104.3, 1043, 1000), "window.setProgress(104.3, 1043, 1000);");
    EXPECT_EQ(set_progress_script(0.0, 0, 18446744073709551615u),
              "window.setProgress(0.0, 0, 18446744073709551615);");
    EXPECT_EQ(set_progress_indeterminate_script(2048), "window.setProgressIndeterminate(2048);");
    EXPECT_EQ(kSetInstallingScript, "window.setInstalling();");
}

TEST(DownloadProgress, TheFirstChunkIsReportedAtOnce) {
    const auto t0 = ProgressClock::now();
    auto state = ProgressReportState::starting_at(t0);
    EXPECT_EQ(due_progress_script(state, 1048576, 4194304u, t0),
              "window.setProgress(25.0, 1048576, 4194304);");
}

TEST(DownloadProgress, AtMostOneReportPer120Ms) {
    const auto t0 = ProgressClock::now();
    auto state = ProgressReportState::starting_at(t0);
    ASSERT_TRUE(due_progress_script(state, 10, 100u, t0));
    EXPECT_FALSE(due_progress_script(state, 20, 100u, t0 + milliseconds(1)));
    EXPECT_FALSE(due_progress_script(state, 30, 100u, t0 + milliseconds(119)));
    // Exactly 120 ms after the last report is enough.
    EXPECT_EQ(due_progress_script(state, 40, 100u, t0 + milliseconds(120)),
              "window.setProgress(40.0, 40, 100);");
    // The interval runs from the last report, not from the last chunk.
    EXPECT_FALSE(due_progress_script(state, 50, 100u, t0 + milliseconds(239)));
    EXPECT_TRUE(due_progress_script(state, 60, 100u, t0 + milliseconds(240)));
}

TEST(DownloadProgress, NoTotalOrAZeroTotalIsIndeterminate) {
    const auto t0 = ProgressClock::now();
    auto state = ProgressReportState::starting_at(t0);
    EXPECT_EQ(due_progress_script(state, 2048, std::nullopt, t0),
              "window.setProgressIndeterminate(2048);");
    // A zero total is treated like an unknown one. The call is 200 ms later only so that the
    // throttle lets it through.
    EXPECT_EQ(due_progress_script(state, 4096, 0u, t0 + milliseconds(200)),
              "window.setProgressIndeterminate(4096);");
}

}  // namespace
}  // namespace dorvexa::updater
