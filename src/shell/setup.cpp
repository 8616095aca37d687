#include "shell/setup.h"

#include <string>

#include "base/url.h"
#include "platform/card_window.h"
#include "shell/deep_link.h"
#include "shell/domain_rule.h"
#include "shell/first_run.h"
#include "shell/load_state.h"
#include "shell/navigation.h"
#include "shell/page_load.h"
#include "shell/running_version_file.h"
#include "shell/tray.h"
#include "shell/window_descriptions.h"
#include "updater/update_threads.h"

namespace dorvexa::shell {

Result<void> setup_app(const platform::ShellHandle& app) {
    return setup_app_with(app, SetupOptions{});
}

Result<void> setup_app_with(const platform::ShellHandle& app, const SetupOptions& options) {
    // Outside tools only; the program runs the same without it.
    (void)write_running_version_file(app->temp_dir(), app->package_version());

    // Deep links: register the URL schemes, then listen for links.
    if (auto registered = register_deep_link_schemes(app); !registered)
        return registered;
    listen_for_deep_links(app);

    auto splash = app->build_window(splash_window_description());
    if (!splash)
        return std::unexpected(splash.error());
    platform::centre_on_monitor(app, *splash, kSplashSize);

    // The error page lives on the splash page's own origin.
    auto splash_url = app->window_url(*splash);
    if (!splash_url)
        return std::unexpected(splash_url.error());
    options.error_page->set_once(derive_error_page_url(*splash_url));

    auto state = std::make_shared<LoadState>();
    std::string user_agent = main_user_agent(app->package_version());

    auto login = parse_url(kLoginUrl);
    if (!login)
        return std::unexpected(login.error());
    MainWindowHandlers handlers{
        .on_navigation =
            make_main_navigation_handler(app, state, options.error_page, options.watchdog_step),
        .on_page_load = make_main_page_load_handler(app, state, options.error_page),
        .on_load_failed = make_main_load_failure_handler(state),
    };
    auto main = app->build_window(
        main_window_description(*login, std::move(user_agent), std::move(handlers)));
    if (!main)
        return std::unexpected(main.error());

    // Its first step runs from the moment the main window exists.
    start_load_watchdog(state, app, options.error_page, options.watchdog_step);

    // A missing menu bar is cosmetic: setup goes on.
    (void)app->remove_app_menu();

    // Tray icon and its menu.
    if (auto tray = create_tray(app); !tray)
        return tray;

    // First-run actions.
    perform_first_run_actions(app);

    // Start-up update check, on a thread of its own that is released at once.
    if (options.start_update_check)
        options.start_update_check(app);
    else
        updater::start_startup_update_thread(app);

    return {};
}

}  // namespace dorvexa::shell
