/*
 * Decides each top-level navigation of the main window from its address, and restarts the load
 * watchdog for service addresses. make_main_navigation_handler binds the handle, the shared
 * LoadState, the error-page address and the step into the callback the window is built with.
 */
#include "shell/navigation.h"

#include <string>

#include "base/url.h"
#include "shell/domain_rule.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {

using platform::NavigationDecision;

platform::NavigationDecision on_main_navigation(
    const platform::ShellHandle& app, const std::shared_ptr<LoadState>& state,
    const std::shared_ptr<const ErrorPageUrl>& error_page, WatchdogStep step,
    std::string_view address) {
    const auto url = parse_url(address);
    // The error-page test uses the parsed text when the address parses and the raw address
    // otherwise, so the error page is allowed even when it does not parse.
    const std::string_view text = url ? std::string_view(url->text) : address;

    if (const auto error_url = error_page->get(); error_url && text.starts_with(*error_url))
        return NavigationDecision::allow;

    // An address that does not parse is no web address: it is cancelled and opens nothing.
    if (!url)
        return NavigationDecision::cancel;

    if (is_app_url(*url)) {
        // exchange reads and clears the flag in one step, so only the first service navigation
        // after a give-up brings the splash back.
        if (state->failed.exchange(false)) {
            if (const auto splash = app->find_window(kSplashLabel)) {
                (void)app->show_window(*splash);
                (void)app->focus_window(*splash);
            }
        }
        // This runs on every service navigation, including the watchdog's own reloads. The new
        // generation makes any older watchdog end at its next wake-up.
        start_load_watchdog(state, app, error_page, step);
        return NavigationDecision::allow;
    }

    if (is_web_scheme(url->scheme))
        (void)app->open_in_browser(url->text);
    return NavigationDecision::cancel;
}

platform::NavigationHandler make_main_navigation_handler(
    platform::ShellHandle app, std::shared_ptr<LoadState> state,
    std::shared_ptr<const ErrorPageUrl> error_page, WatchdogStep step) {
    return [app = std::move(app), state = std::move(state), error_page = std::move(error_page),
            step](const std::string& address) {
        return on_main_navigation(app, state, error_page, step, address);
    };
}

}  // namespace dorvexa::shell
