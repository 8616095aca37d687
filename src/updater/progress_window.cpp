#include "updater/progress_window.h"

#include <future>
#include <memory>

#include <fmt/format.h>

#include "platform/centre_window.h"
#include "platform/geometry.h"
#include "updater/update_dialogs.h"

namespace dorvexa::updater {

std::string set_progress_script(double percent, std::uint64_t downloaded, std::uint64_t total) {
    return fmt::format("window.setProgress({:.1f}, {}, {});", percent, downloaded, total);
}

std::string set_progress_indeterminate_script(std::uint64_t downloaded) {
    return fmt::format("window.setProgressIndeterminate({});", downloaded);
}

platform::WindowDescription progress_window_description(std::string_view version) {
    platform::WindowDescription d;
    d.label = std::string(kProgressWindowLabel);
    d.content = platform::AppPage{"update-progress.html"};
    d.title = fmt::format("正在下载更新 {}", cut_text(version, kMaxVersionChars));
    d.inner_size = {kProgressWindowWidth, kProgressWindowHeight};
    d.resizable = false;
    d.minimizable = false;
    d.maximizable = false;
    d.decorations = false;
    d.shadow = false;
    d.transparent = true;
    d.transparent_background = true;
    d.always_on_top = true;
    d.visible = true;
    return d;
}

void build_progress_window(ProgressWindowBuild build) {
    auto built = build.app->build_window(progress_window_description(build.version));
    try {
        build.sender.set_value(std::move(built));
    } catch (const std::future_error&) {
        // Nobody waits any more: the result is dropped.
    }
}

std::optional<platform::Window> open_progress_window(const platform::ShellHandle& app,
                                                     std::string_view version) {
    if (auto older = app->find_window(kProgressWindowLabel))
        (void)app->close_window(*older);

    std::promise<Result<platform::Window>> sender;
    std::future<Result<platform::Window>> receiver = sender.get_future();
    // The task may be dropped unrun; it owns the sending end, so the wait below ends then too.
    auto task = [build =
                     ProgressWindowBuild{app, std::string(version), std::move(sender)}]() mutable {
        build_progress_window(std::move(build));
    };
    if (!app->run_on_main_thread(std::move(task)))
        return std::nullopt;

    Result<platform::Window> built = fail("");
    try {
        built = receiver.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the channel closed without a message
    }
    if (!built)
        return std::nullopt;

    platform::centre_on_monitor(app, *built, {kProgressWindowWidth, kProgressWindowHeight});
    return *built;
}

}  // namespace dorvexa::updater
