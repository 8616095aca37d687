#include "shell/load_watchdog.h"

#include <exception>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "platform/post_and_wait.h"
#include "shell/domain_rule.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {
namespace {

enum class Wakeup { again, ended };

// What one wake-up does, on the event-loop thread. Page loads are reported there, so a page
// that finished after the watchdog's own look is seen here, before anything is reloaded or
// the error page replaces it.
Wakeup act(const platform::ShellHandle& app, LoadState& state, std::uint64_t g,
           const ErrorPageUrl& error_page) {
    if (state.generation.load() != g || state.loaded.load())
        return Wakeup::ended;

    if (state.add_retry_if_below(kMaxLoginReloads)) {
        // The reload is itself a service navigation: the navigation handler starts the
        // next generation, and this one ends at its next wake-up.
        if (const auto main = app->find_window(kMainLabel))
            (void)app->navigate_window(*main, std::string(kLoginUrl));
        return Wakeup::again;
    }

    state.failed.store(true);
    state.reset_retries();
    log_err(error_page_line(state.last_failure()));
    if (const auto main = app->find_window(kMainLabel)) {
        if (const auto error_url = error_page.get())
            (void)app->navigate_window(*main, std::string(*error_url));
        (void)app->show_window(*main);
        (void)app->focus_window(*main);
    }
    if (const auto splash = app->find_window(kSplashLabel))
        (void)app->hide_window(*splash);
    return Wakeup::ended;
}

}  // namespace

std::string error_page_line(const std::optional<platform::LoadFailure>& last_failure) {
    if (!last_failure)
        return fmt::format(
            "[shell] showing the error page: no load failed, and {} did not finish loading in time",
            kLoginUrl);
    // One line, whatever the texts hold.
    auto flat = [](std::string text) {
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        return text;
    };
    const std::string reason =
        last_failure->reason.empty() ? "the engine gave no reason" : last_failure->reason;
    return fmt::format("[shell] showing the error page: the last failed load was {}: {}",
                       flat(last_failure->url), flat(reason));
}

void start_load_watchdog(const std::shared_ptr<LoadState>& state, const platform::ShellHandle& app,
                         const std::shared_ptr<const ErrorPageUrl>& error_page, WatchdogStep step) {
    if (state->ever_loaded.load() && !state->failed.load())
        return;
    const std::uint64_t g = state->generation.fetch_add(1) + 1;
    state->loaded.store(false);
    spawn_detached_or_die(
        [app, state, error_page, g, step] { load_watchdog(app, *state, g, *error_page, step); });
}

void load_watchdog(const platform::ShellHandle& app, LoadState& state, std::uint64_t g,
                   const ErrorPageUrl& error_page, WatchdogStep step) {
    while (true) {
        std::this_thread::sleep_for(step);
        if (state.generation.load() != g || state.loaded.load())
            return;

        // A loop that goes away without deciding ends the watchdog instead of leaving it waiting.
        const auto outcome = platform::post_and_wait_value(
            [&app](platform::MainThreadTask task) {
                return app->run_on_main_thread(std::move(task));
            },
            [app, &state, g, &error_page] { return act(app, state, g, error_page); });
        if (!outcome || *outcome == Wakeup::ended)
            return;
    }
}

}  // namespace dorvexa::shell
