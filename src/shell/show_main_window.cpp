#include "shell/desktop_integration.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {

void show_main_window(const platform::ShellHandle& app) {
    // The splash stays up until a page has finished loading in the main window; showing the
    // main window earlier would put a blank page over it. The page-load handler and the
    // watchdog swap the two once there is something to see.
    if (const auto splash = app->find_window(kSplashLabel)) {
        if (app->is_window_visible(*splash).value_or(false)) {
            (void)app->show_window(*splash);
            (void)app->focus_window(*splash);
            return;
        }
    }
    const auto main = app->find_window(kMainLabel);
    if (!main)
        return;
    (void)app->show_window(*main);
    (void)app->unminimize_window(*main);
    (void)app->focus_window(*main);
}

void on_second_instance(const platform::ShellHandle& app, const std::vector<std::string>&,
                        const std::string&) {
    show_main_window(app);
}

}  // namespace dorvexa::shell
