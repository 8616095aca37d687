/*
 * Throttles download progress reports to the progress page. A report is due only once 120 ms have
 * passed since the last one, and it becomes a script that the shell evaluates in the window when
 * one exists.
 */
#include "updater/download_progress.h"

#include "updater/progress_window.h"

namespace dorvexa::updater {

std::optional<std::string> due_progress_script(ProgressReportState& state, std::uint64_t downloaded,
                                               std::optional<std::uint64_t> total,
                                               ProgressClock::time_point now) {
    if (now - state.last_report < kProgressInterval)
        return std::nullopt;
    state.last_report = now;
    // A zero total would divide by zero, so it is treated like an unknown one; for example, 512 of
    // 2048 bytes gives 25 percent.
    if (total && *total != 0) {
        const double percent =
            static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
        return set_progress_script(percent, downloaded, *total);
    }
    return set_progress_indeterminate_script(downloaded);
}

void report_download_progress(ProgressReportState& state, const platform::ShellHandle& app,
                              const std::optional<platform::Window>& window,
                              std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    auto script = due_progress_script(state, downloaded, total, ProgressClock::now());
    if (script && window)
        (void)app->eval_in_window(*window, std::move(*script));
}

}  // namespace dorvexa::updater
