/*
 * Reacts to the main window's finished top-level loads. It reads the address from the window
 * itself, then either uncovers the error page or records that a service page loaded. It also
 * builds the load-failure and page-load callbacks around the shared LoadState, which the
 * navigation handler and the watchdogs share.
 */
#include "shell/page_load.h"

#include <optional>
#include <string>

#include "shell/domain_rule.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {
namespace {

// Each window is looked up on its own: if one is missing it is skipped, and the other still
// changes.
void swap_splash_for_main(const platform::ShellHandle& app) {
    if (const auto splash = app->find_window(kSplashLabel))
        (void)app->hide_window(*splash);
    if (const auto main = app->find_window(kMainLabel)) {
        (void)app->show_window(*main);
        (void)app->focus_window(*main);
    }
}

// The main window's current address, or nothing when it cannot be read.
std::optional<std::string> main_window_address(const platform::ShellHandle& app) {
    const auto main = app->find_window(kMainLabel);
    if (!main)
        return std::nullopt;
    auto url = app->window_url(*main);
    if (!url)
        return std::nullopt;
    return std::move(*url);
}

}  // namespace

void on_main_page_load(const platform::ShellHandle& app, LoadState& state,
                       const ErrorPageUrl& error_page, platform::PageLoadEvent event) {
    if (event != platform::PageLoadEvent::finished)
        return;
    const std::optional<std::string> address = main_window_address(app);
    // With no readable address the text is empty, and the !address test further down returns
    // without touching the state.
    const std::string_view text = address ? std::string_view(*address) : std::string_view();

    if (const auto error_url = error_page.get(); error_url && text.starts_with(*error_url)) {
        swap_splash_for_main(app);
        return;
    }
    if (!address || !is_app_url(*address))
        return;

    // loaded makes the current watchdog end at its next check. reset_retries gives a later
    // generation the full kMaxLoginReloads. With ever_loaded set and failed cleared,
    // start_load_watchdog starts no new watchdog.
    state.ever_loaded.store(true);
    state.loaded.store(true);
    state.failed.store(false);
    state.reset_retries();
    swap_splash_for_main(app);
}

platform::LoadFailureHandler make_main_load_failure_handler(std::shared_ptr<LoadState> state) {
    // Every reported failure overwrites the previous one, whatever its address, so only the latest
    // is kept for the error-page line.
    return [state = std::move(state)](const platform::LoadFailure& failure) {
        state->record_failure(failure);
    };
}

platform::PageLoadHandler make_main_page_load_handler(
    platform::ShellHandle app, std::shared_ptr<LoadState> state,
    std::shared_ptr<const ErrorPageUrl> error_page) {
    return [app = std::move(app), state = std::move(state),
            error_page = std::move(error_page)](platform::PageLoadEvent event) {
        on_main_page_load(app, *state, *error_page, event);
    };
}

}  // namespace dorvexa::shell
