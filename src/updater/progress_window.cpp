/*
 * Formats the only scripts the progress page receives, and these carry numbers alone, never
 * manifest text. It also opens the progress window from a worker thread. Any leftover window with
 * the same label is closed first. The main thread then builds the new window while the caller
 * waits, and the result is centred.
 */
#include "updater/progress_window.h"

#include <fmt/format.h>

#include "platform/card_window.h"
#include "platform/geometry.h"
#include "platform/post_and_wait.h"
#include "updater/update_dialogs.h"

namespace dorvexa::updater {

std::string set_progress_script(double percent, std::uint64_t downloaded, std::uint64_t total) {
    // {:.1f} keeps one decimal, so 42.567 is sent as 42.6; the byte counts go out as plain
    // integers.
    return fmt::format("window.setProgress({:.1f}, {}, {});", percent, downloaded, total);
}

std::string set_progress_indeterminate_script(std::uint64_t downloaded) {
    return fmt::format("window.setProgressIndeterminate({});", downloaded);
}

platform::WindowDescription progress_window_description(std::string_view version) {
    return platform::card_window_description(
        std::string(kProgressWindowLabel), "update-progress.html",
        fmt::format("正在下载更新 {}", cut_text(version, kMaxVersionChars)),
        {kProgressWindowWidth, kProgressWindowHeight});
}

std::optional<platform::Window> open_progress_window(const platform::ShellHandle& app,
                                                     std::string_view version) {
    // A failure to close the leftover window is ignored, and the new window is built anyway.
    if (auto older = app->find_window(kProgressWindowLabel))
        (void)app->close_window(*older);

    // The main thread builds the window; a task dropped unrun answers nothing, and so does this.
    auto built = platform::post_and_wait_value(
        [&app](platform::MainThreadTask task) { return app->run_on_main_thread(std::move(task)); },
        [app, version = std::string(version)] {
            return app->build_window(progress_window_description(version));
        });
    // The outer optional is empty when the main-thread task never ran, and the inner result fails
    // when building fails; either case gives nullopt, and otherwise the window is reached through
    // both layers.
    if (!built || !*built)
        return std::nullopt;

    platform::centre_on_monitor(app, **built, {kProgressWindowWidth, kProgressWindowHeight});
    return **built;
}

}  // namespace dorvexa::updater
