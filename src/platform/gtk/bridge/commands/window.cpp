// The windows' questions: geometry in physical pixels, monitors, states, title, theme.

#include <fmt/format.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

// A resolved call target. It holds the shell's window record, which trait lookups take, and its
// GTK window, which the queries read directly.
struct Target {
    Window window;
    GtkWindow* gtk = nullptr;
};

// The window the call names with `label`, or the caller's own.
Result<Target> target_window(BridgeServices& s, const Caller& caller, const Json& args) {
    auto label = optional_text_arg(args, "label");
    if (!label)
        return std::unexpected(label.error());
    // With no label, the caller's own window is used. The not-found branch below is therefore
    // reached only when a label was given, and `**label` holds text there.
    std::optional<Window> window =
        *label ? s.shell().find_window(**label) : std::optional<Window>(caller.window);
    if (!window)
        return fail(fmt::format("there is no window \"{}\"", **label));
    GtkWindow* gtk = s.shell().native_window(*window);
    // A window record can outlive its native window. This check turns that case into an error, so
    // the queries never receive a null GTK window.
    if (gtk == nullptr)
        return fail(fmt::format("the window \"{}\" is gone", window->label));
    return Target{*window, gtk};
}

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

Json position(int x, int y) {
    return Json{{"x", x}, {"y", y}};
}
Json size(int width, int height) {
    return Json{{"width", width}, {"height", height}};
}

GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not realized has no GDK window, so every state bit reads as unset: not
    // fullscreen, not minimized, not above.
    return native != nullptr ? gdk_window_get_state(native) : static_cast<GdkWindowState>(0);
}

Json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr)
        return nullptr;
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    // Geometry and work area are in logical pixels and are multiplied by the monitor's integer
    // scale. A 1920×1080 monitor at scale 2 reports 3840×2160 and scaleFactor 2.0.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // The model can be null, and the name is then JSON null.
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model != nullptr ? Json(model) : Json(nullptr)},
                {"position", position(area.x * scale, area.y * scale)},
                {"size", size(area.width * scale, area.height * scale)},
                {"workArea",
                 {{"position", position(work.x * scale, work.y * scale)},
                  {"size", size(work.width * scale, work.height * scale)}}},
                {"scaleFactor", static_cast<double>(scale)}};
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // When the display names no primary monitor, the first monitor stands in. With no monitors at
    // all the result is null, which monitor_json turns into JSON null.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

GdkMonitor* monitor_of_window(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    // Only a mapped window has a place on a monitor. If the window is unmapped, or GDK finds no
    // monitor for it, the primary monitor is used.
    GdkMonitor* monitor = native != nullptr && gtk_widget_get_mapped(widget)
                              ? gdk_display_get_monitor_at_window(display, native)
                              : nullptr;
    return monitor != nullptr ? monitor : primary_monitor(display);
}

// The client area's top-left corner on the screen.
Json inner_position(GtkWindow* window) {
    const int scale = scale_of(window);
    int x = 0, y = 0;
    // When mapped, the GDK origin gives the client area's position in screen coordinates.
    // Otherwise the position GTK keeps for the window is used instead.
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        native != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window)))
        gdk_window_get_origin(native, &x, &y);
    else
        gtk_window_get_position(window, &x, &y);
    // The window's scale is applied here, so an origin of (100, 50) at scale 2 reports (200, 100).
    return position(x * scale, y * scale);
}

// The frame's (the decorations' included) top-left corner and size.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
        native != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
        // The frame extents include the window manager's decorations, which is what sets outer
        // geometry apart from inner geometry.
        gdk_window_get_frame_extents(native, &frame);
        return frame;
    }
    // An unmapped window has no frame, so its position and client size stand in. Outer and inner
    // size then report the same numbers.
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    return frame;
}

using Query = std::function<Result<Json>(BridgeServices&, const Target&)>;

// Registers `plugin:window|<command>` and resolves the target window before running the query. A
// failed resolution becomes the reply, and the query never runs.
void add_query(CommandTable& table, std::string command, Query query) {
    table.add("plugin:window|" + command,
              [query = std::move(query)](BridgeServices& s, const Caller& caller,
                                         const Json& args) -> Result<Json> {
                  auto target = target_window(s, caller, args);
                  if (!target)
                      return std::unexpected(target.error());
                  return query(s, *target);
              });
}

// Turns a yes-or-no test on the GTK window into a query that replies with a JSON boolean.
Query flag(std::function<bool(GtkWindow*)> test) {
    return [test = std::move(test)](BridgeServices&, const Target& t) -> Result<Json> {
        return test(t.gtk);
    };
}

// Reads one boolean member of the traits the window was attached with. When the services hold no
// traits for the window, it replies with `fallback` instead.
Query trait(bool WindowTraits::* member, bool fallback) {
    return [member, fallback](BridgeServices& s, const Target& t) -> Result<Json> {
        const WindowTraits* traits = s.traits(t.window);
        return traits != nullptr ? traits->*member : fallback;
    };
}

// Reports dark when the application setting asks for the dark variant, or when the theme name ends
// in "-dark", such as "Adwaita-dark". Without default settings it reports light.
bool prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr)
        return false;
    gboolean dark = FALSE;
    GCharPtr theme;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name",
                 static_cast<gchar**>(into(theme)), nullptr);
    const bool dark_theme = theme != nullptr && g_str_has_suffix(theme.get(), "-dark");
    return dark || dark_theme;
}

}  // namespace

void add_window_commands(CommandTable& table) {
    table.add("plugin:window|get_all_windows",
              [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
                  // Lists every window label, including windows without a web view, which
                  // get_all_webviews leaves out.
                  Json labels = Json::array();
                  for (const Window& window : s.shell().windows())
                      labels.push_back(window.label);
                  return labels;
              });

    add_query(table, "title", [](BridgeServices&, const Target& t) -> Result<Json> {
        const char* title = gtk_window_get_title(t.gtk);
        // A window with no title reports an empty string rather than null.
        return title != nullptr ? title : "";
    });
    add_query(table, "scale_factor", [](BridgeServices&, const Target& t) -> Result<Json> {
        // GTK's factor is an integer, but it is sent as a floating-point number, the same as
        // scaleFactor in the monitor replies.
        return static_cast<double>(scale_of(t.gtk));
    });
    add_query(table, "inner_position", [](BridgeServices&, const Target& t) -> Result<Json> {
        return inner_position(t.gtk);
    });
    add_query(table, "outer_position", [](BridgeServices&, const Target& t) -> Result<Json> {
        const GdkRectangle frame = frame_of(t.gtk);
        const int scale = scale_of(t.gtk);
        return position(frame.x * scale, frame.y * scale);
    });
    add_query(table, "inner_size", [](BridgeServices&, const Target& t) -> Result<Json> {
        int width = 0, height = 0;
        // gtk_window_get_size gives the client size in logical pixels, so 800×600 at scale 2
        // reports 1600×1200.
        gtk_window_get_size(t.gtk, &width, &height);
        const int scale = scale_of(t.gtk);
        return size(width * scale, height * scale);
    });
    add_query(table, "outer_size", [](BridgeServices&, const Target& t) -> Result<Json> {
        const GdkRectangle frame = frame_of(t.gtk);
        const int scale = scale_of(t.gtk);
        return size(frame.width * scale, frame.height * scale);
    });

    add_query(table, "is_fullscreen",
              flag([](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }));
    add_query(table, "is_minimized",
              flag([](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
    add_query(table, "is_maximized",
              flag([](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; }));
    add_query(table, "is_focused",
              flag([](GtkWindow* w) { return gtk_window_has_toplevel_focus(w) != FALSE; }));
    add_query(table, "is_decorated",
              flag([](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; }));
    add_query(table, "is_resizable",
              flag([](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; }));
    add_query(table, "is_closable",
              flag([](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; }));
    add_query(table, "is_visible",
              flag([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; }));
    add_query(table, "is_enabled",
              flag([](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE; }));
    // A window with no recorded traits counts as minimizable.
    add_query(table, "is_minimizable", trait(&WindowTraits::minimizable, true));
    add_query(table, "is_maximizable", [](BridgeServices& s, const Target& t) -> Result<Json> {
        const WindowTraits* traits = s.traits(t.window);
        // The window counts as maximizable only if its traits allow it, or it has none, and it is
        // currently resizable. internal_toggle_maximize applies the same test before acting.
        return (traits == nullptr || traits->maximizable) && gtk_window_get_resizable(t.gtk);
    });
    add_query(table, "is_always_on_top", [](BridgeServices& s, const Target& t) -> Result<Json> {
        // The window manager reports it once the window is mapped; before, the wish stands.
        if (gtk_widget_get_mapped(GTK_WIDGET(t.gtk)))
            return (state_of(t.gtk) & GDK_WINDOW_STATE_ABOVE) != 0;
        const WindowTraits* traits = s.traits(t.window);
        // An unmapped window with no recorded traits is reported as not on top.
        return traits != nullptr && traits->always_on_top;
    });
    add_query(table, "theme", [](BridgeServices&, const Target&) -> Result<Json> {
        // Replies only "dark" or "light"; no other value is produced.
        return prefers_dark() ? "dark" : "light";
    });
    // Activities and scenes are a mobile system's; a desktop window has neither.
    add_query(table, "activity_name",
              [](BridgeServices&, const Target&) -> Result<Json> { return nullptr; });
    add_query(table, "scene_identifier",
              [](BridgeServices&, const Target&) -> Result<Json> { return nullptr; });

    add_query(table, "current_monitor", [](BridgeServices&, const Target& t) -> Result<Json> {
        return monitor_json(monitor_of_window(t.gtk));
    });
    add_query(table, "primary_monitor", [](BridgeServices&, const Target& t) -> Result<Json> {
        return monitor_json(primary_monitor(gtk_widget_get_display(GTK_WIDGET(t.gtk))));
    });
    add_query(table, "available_monitors", [](BridgeServices&, const Target& t) -> Result<Json> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.gtk));
        Json monitors = Json::array();
        // Each monitor is serialized the same way as current_monitor, so an empty display gives an
        // empty array.
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return monitors;
    });
    table.add("plugin:window|monitor_from_point",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto target = target_window(s, caller, args);
                  if (!target)
                      return std::unexpected(target.error());
                  // Both coordinates are required, and an error from either one becomes the reply
                  // before any monitor is examined.
                  auto x = number_arg(args, "x");
                  if (!x)
                      return std::unexpected(x.error());
                  auto y = number_arg(args, "y");
                  if (!y)
                      return std::unexpected(y.error());
                  // The point is in physical pixels; so are the monitors once scaled.
                  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(target->gtk));
                  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                      GdkRectangle area{};
                      gdk_monitor_get_geometry(monitor, &area);
                      const double scale = gdk_monitor_get_scale_factor(monitor);
                      // Left and top edges count as inside, right and bottom edges as outside, and
                      // the first matching monitor wins. With a 1920-wide monitor at x 0 and scale
                      // 1, x = 1920 belongs to the monitor that starts there.
                      if (*x >= area.x * scale && *x < (area.x + area.width) * scale &&
                          *y >= area.y * scale && *y < (area.y + area.height) * scale)
                          return monitor_json(monitor);
                  }
                  // A point outside every monitor gives JSON null, not an error.
                  return nullptr;
              });
    add_query(table, "cursor_position", [](BridgeServices&, const Target& t) -> Result<Json> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.gtk));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr)
            return fail("this display has no pointer");
        int x = 0, y = 0;
        // The screen out-parameter is not needed, so null is passed for it. The coordinates are
        // multiplied by the target window's scale, not the scale of the monitor under the pointer.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        const int scale = scale_of(t.gtk);
        return position(x * scale, y * scale);
    });

    // What a double click on a title bar drawn by the page does.
    add_query(
        table, "internal_toggle_maximize", [](BridgeServices& s, const Target& t) -> Result<Json> {
            const WindowTraits* traits = s.traits(t.window);
            // When maximizing is not allowed, nothing happens. Either way the reply is null.
            if ((traits != nullptr && !traits->maximizable) || !gtk_window_get_resizable(t.gtk))
                return nullptr;
            if (gtk_window_is_maximized(t.gtk))
                gtk_window_unmaximize(t.gtk);
            else
                gtk_window_maximize(t.gtk);
            return nullptr;
        });
}

}  // namespace dorvexa::platform::gtk
