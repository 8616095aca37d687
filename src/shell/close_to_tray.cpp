/*
 * Turns a close request on the main window into hiding it; other windows and other events pass
 * through untouched.
 */
#include "shell/setup.h"
#include "shell/window_labels.h"

namespace dorvexa::shell {

void hide_main_on_close(const platform::ShellHandle& app, const platform::Window& window,
                        platform::WindowEvent& event) {
    if (event.kind() != platform::WindowEventKind::close_requested || window.label != kMainLabel)
        return;
    (void)app->hide_window(window);
    event.prevent_close();
}

}  // namespace dorvexa::shell
