#pragma once

#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/geometry.h"

namespace dorvexa::platform::gtk {

// The monitor a window is on, in physical pixels (GDK's logical geometry times the
// monitor's scale factor). A window that was never shown is placed by the position it
// will be mapped at. Nothing when the display has no monitor.
std::optional<Monitor> monitor_of(GtkWindow* window);

// A physical position in the logical units gtk_window_move takes, for a screen of this
// scale factor (rounded toward negative infinity, so a position is never pushed right).
int to_logical(int physical, double scale_factor);

}  // namespace dorvexa::platform::gtk
