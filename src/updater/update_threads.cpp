/*
 * Runs the manual and start-up update checks, each on a detached thread of its own. A failed check
 * ends as one shortened log line, so its error never leaves the thread. The thread entries take
 * the ShellHandle by value, so each thread holds its own copy after the starter returns.
 */
#include "updater/update_threads.h"

#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "updater/check_for_update.h"
#include "updater/update_dialogs.h"

namespace dorvexa::updater {

void manual_update_check(const platform::ShellHandle& app, const UpdateConfig& config) {
    if (auto done = check_for_update(app, false, config); !done)
        log_err(fmt::format("[updater] 检查更新失败: {}",
                            cut_text(done.error().message, kMaxErrorChars)));
}

void manual_update_thread(platform::ShellHandle app) {
    manual_update_check(app, compiled_update_config());
}

void startup_update_check(const platform::ShellHandle& app, const UpdateConfig& config) {
    if (auto done = check_for_update(app, true, config); !done)
        log_err(fmt::format("[updater] 启动检查失败: {}",
                            cut_text(done.error().message, kMaxErrorChars)));
}

void startup_update_thread(platform::ShellHandle app, std::chrono::milliseconds pause,
                           const UpdateConfig& config) {
    // The pause happens on the detached thread, so start-up is not held up; a zero pause checks at
    // once.
    std::this_thread::sleep_for(pause);
    startup_update_check(app, config);
}

void startup_update_thread(platform::ShellHandle app) {
    // The compiled config is read only once the thread runs. It is then handed to the overload
    // that tests call with their own pause and config.
    startup_update_thread(std::move(app), startup_update_pause(), compiled_update_config());
}

void start_manual_update_thread(const platform::ShellHandle& app) {
    spawn_detached_or_die([clone = app] { manual_update_thread(clone); });
}

void start_startup_update_thread(const platform::ShellHandle& app) {
    spawn_detached_or_die([clone = app] { startup_update_thread(clone); });
}

}  // namespace dorvexa::updater
