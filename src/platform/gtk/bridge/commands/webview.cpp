// The web views: one per window here, with the window's label.

#include <fmt/format.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

// Resolves the web view a call targets. An unreadable `label` argument is returned as the error.
// No label means the calling page's own view. A label is looked up as a window label, and the call
// fails when no window, or no native view, answers to it.
Result<WebKitWebView*> target_view(BridgeServices& s, const Caller& caller, const Json& args) {
    auto label = optional_text_arg(args, "label");
    if (!label)
        return std::unexpected(label.error());
    if (!*label)
        return caller.view;
    auto window = s.shell().find_window(**label);
    WebKitWebView* view = window ? s.shell().native_web_view(*window) : nullptr;
    if (view == nullptr)
        return fail(fmt::format("there is no web view \"{}\"", **label));
    return view;
}

// Where the view sits in its window, in physical pixels.
GtkAllocation allocation_of(WebKitWebView* view) {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
    // GTK allocations are in logical pixels, so each value is multiplied by the widget's integer
    // scale. For example, a view at (10, 20) sized 400×300 on a scale-2 display reports (20, 40)
    // and 800×600.
    return GtkAllocation{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

}  // namespace

void add_webview_commands(CommandTable& table) {
    table.add(
        "plugin:webview|get_all_webviews",
        [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
            Json views = Json::array();
            for (const Window& window : s.shell().windows())
                if (s.shell().native_web_view(window) != nullptr)
                    views.push_back(Json{{"label", window.label}, {"windowLabel", window.label}});
            return views;
        });
    table.add("plugin:webview|webview_position",
              [](BridgeServices& s, const Caller& c, const Json& args) -> Result<Json> {
                  auto view = target_view(s, c, args);
                  if (!view)
                      return std::unexpected(view.error());
                  // The position is the scaled allocation origin, so it and webview_size come from
                  // the same allocation and the same scale.
                  const GtkAllocation area = allocation_of(*view);
                  return Json{{"x", area.x}, {"y", area.y}};
              });
    table.add("plugin:webview|webview_size",
              [](BridgeServices& s, const Caller& c, const Json& args) -> Result<Json> {
                  auto view = target_view(s, c, args);
                  if (!view)
                      return std::unexpected(view.error());
                  const GtkAllocation area = allocation_of(*view);
                  return Json{{"width", area.width}, {"height", area.height}};
              });
    // The inspector lets whoever sits at it run any script in the page: only builds for
    // developers offer it.
    table.add("plugin:webview|internal_toggle_devtools",
              [](BridgeServices& s, const Caller& c, const Json& args) -> Result<Json> {
#ifdef NDEBUG
                  (void)s, (void)c, (void)args;
                  // In release builds the command stays registered but always fails, so the page
                  // gets this text back as its error.
                  return fail("the developer tools are only in development builds");
#else
                  auto view = target_view(s, c, args);
                  if (!view) return std::unexpected(view.error());
                  WebKitSettings* settings = webkit_web_view_get_settings(*view);
                  // Developer extras are switched on at every call, so the first toggle also works
                  // on a view that was created without them.
                  webkit_settings_set_enable_developer_extras(settings, TRUE);
                  WebKitWebInspector* inspector = webkit_web_view_get_inspector(*view);
                  // The inspector has its own web view only while it is open, which makes the call
                  // a toggle: an open inspector is closed, and a closed one is shown.
                  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
                      webkit_web_inspector_close(inspector);
                  else
                      webkit_web_inspector_show(inspector);
                  // Replies with JSON null, because the toggle has no result to report.
                  return nullptr;
#endif
              });
}

}  // namespace dorvexa::platform::gtk
