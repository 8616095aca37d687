#include "shell/desktop_integration.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {

void show_main_window(const platform::ShellHandle& app) {
    const auto main = app->find_window(kMainLabel);
    if (!main) return;
    (void)app->show_window(*main);
    (void)app->unminimize_window(*main);
    (void)app->focus_window(*main);
}

void on_second_instance(const platform::ShellHandle& app, const std::vector<std::string>&,
                        const std::string&) {
    show_main_window(app);
}

}  // namespace dorvexa::shell
