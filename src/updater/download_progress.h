#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace dorvexa::updater {

using ProgressClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kProgressInterval{120};

// One download's progress report: when the page was last told, and the bytes so far.
struct ProgressReportState {
    ProgressClock::time_point last_report;
    std::uint64_t downloaded = 0;

    // The last report is put a second back, so the first chunk is always reported.
    static ProgressReportState starting_at(ProgressClock::time_point now) {
        return {now - std::chrono::seconds(1), 0};
    }
};

// The throttle on its own: the script due at `now`, or nothing within 120 ms of the last
// report. A due report moves the last report time to `now`, window or not.
std::optional<std::string> due_progress_script(ProgressReportState& state, std::uint64_t downloaded,
                                               std::optional<std::uint64_t> total,
                                               ProgressClock::time_point now);

// The throttled progress report of both update paths: at most one page call per 120 ms,
// setProgress when the total is known and not 0, setProgressIndeterminate otherwise. A
// failed evaluation is ignored.
void report_download_progress(ProgressReportState& state, const platform::ShellHandle& app,
                              const std::optional<platform::Window>& window,
                              std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace dorvexa::updater
