/*
 * Finds the monitor a GTK window is on and reports its geometry in physical pixels, and converts
 * physical coordinates back to the logical units GTK takes. monitor_of tries the window's mapped
 * surface first, then its planned centre, then the primary monitor, then the first one.
 */
#include "platform/gtk/monitors.h"

#include <cmath>

namespace dorvexa::platform::gtk {
namespace {

// Example: logical geometry 0,0 1920x1080 at scale 2 gives 0,0 3840x2160 with scale factor 2.0.
Monitor physical(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{{area.x * scale, area.y * scale},
                   {area.width * scale, area.height * scale},
                   static_cast<double>(scale)};
}

}  // namespace

std::optional<Monitor> monitor_of(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkMonitor* monitor = nullptr;
    // Without a mapped surface, the window's centre point is used instead. Example: position
    // 100,50 and size 800x600 give the point 500,350.
    if (GdkWindow* native = gtk_widget_get_window(widget);
        native != nullptr && gtk_widget_get_mapped(widget)) {
        monitor = gdk_display_get_monitor_at_window(display, native);
    } else {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
    }
    if (monitor == nullptr)
        monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return std::nullopt;
    return physical(monitor);
}

int to_logical(int physical, double scale_factor) {
    // A zero, negative or NaN scale fails this test, so the value comes back unchanged.
    if (!(scale_factor > 0))
        return physical;
    // Example at scale 2: 301 gives 150, and -301 gives -151 rather than -150.
    return static_cast<int>(std::floor(static_cast<double>(physical) / scale_factor));
}

}  // namespace dorvexa::platform::gtk
