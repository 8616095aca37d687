/*
 * Centres a window on its monitor, leaving it where it is when the monitor query fails or finds
 * none.
 */
#include "platform/centre_window.h"

namespace dorvexa::platform {

void centre_on_monitor(const ShellHandle& app, const Window& window, LogicalSize size) {
    const auto monitor = app->window_monitor(window);
    if (!monitor || !*monitor) return;
    (void)app->set_window_position(window, centred_position(**monitor, size));
}

}  // namespace dorvexa::platform
