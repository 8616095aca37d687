/*
 * Builds the description of a card window and centres a window on its monitor; the description
 * carries only a size, so placing the window is a separate call.
 */
#include "platform/card_window.h"

namespace dorvexa::platform {

WindowDescription card_window_description(std::string label, std::string page, std::string title,
                                          LogicalSize size) {
    WindowDescription d;
    d.label = std::move(label);
    d.content = AppPage{std::move(page)};
    d.title = std::move(title);
    d.inner_size = size;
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

void centre_on_monitor(const ShellHandle& app, const Window& window, LogicalSize size) {
    const auto monitor = app->window_monitor(window);
    // Two checks: the query itself can fail, and it can succeed without finding a monitor; either
    // way the window is not moved.
    if (!monitor || !*monitor)
        return;
    (void)app->set_window_position(window, centred_position(**monitor, size));
}

}  // namespace dorvexa::platform
