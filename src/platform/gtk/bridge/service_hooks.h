#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "platform/window.h"

namespace dorvexa::platform::gtk {

// The points where the services built in GtkBackend::build take part in the shell's own
// work. Each is empty until a service fills it in; all run on the main thread.
struct ServiceHooks {
    // A window has been built and is not shown yet: the place to restore its size, position
    // and state. The shell shows it afterwards when its description says so.
    std::function<void(const Window&, GtkWindow*, const WindowDescription&)> window_built;
    // The process is about to exit or restart: the place to save the windows' state.
    std::function<void()> before_exit;
};

}  // namespace dorvexa::platform::gtk
