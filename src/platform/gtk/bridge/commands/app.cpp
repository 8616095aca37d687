// The application's own questions: name, version, identifier, how it was packaged.

#include <cstdlib>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

const manifest::AppContext& context(BridgeServices& services) {
    return services.shell().context();
}

}  // namespace

void add_app_commands(CommandTable& table) {
    table.add("plugin:app|version",
              [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
                  return s.shell().package_version();
              });
    table.add("plugin:app|name", [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
        return context(s).package_info.name;
    });
    table.add("plugin:app|identifier",
              [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
                  return context(s).config.identifier;
              });
    // The shell is the program's own: its version is the program's.
    table.add("plugin:app|sarvo_version",
              [](BridgeServices& s, const Caller&, const Json&) -> Result<Json> {
                  return s.shell().package_version();
              });
    // Only an AppImage says how it was packaged; a copy from a folder or a distribution
    // package cannot tell, and answers null.
    table.add(
        "plugin:app|bundle_type", [](BridgeServices&, const Caller&, const Json&) -> Result<Json> {
            const char* appimage = std::getenv("APPIMAGE");
            return appimage != nullptr && *appimage != '\0' ? Json("appimage") : Json(nullptr);
        });
    table.add("plugin:app|supports_multiple_windows",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return true; });

    // The application's events (a mobile system's back button and the like) never happen
    // on the desktop: a listener is kept until its page goes, and never called.
    table.add("plugin:app|register_listener",
              [](BridgeServices& s, const Caller& caller, const Json& args) {
                  return register_service_listener(s, caller, args, "app");
              });
    table.add("plugin:app|remove_listener",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto event = text_arg(args, "event");
                  if (!event)
                      return std::unexpected(event.error());
                  auto handler = integer_arg(args, "handler");
                  if (!handler)
                      return std::unexpected(handler.error());
                  if (!s.remove_service_listener(caller.view_key, "app", *event, *handler))
                      return fail("no such listener of the application's events");
                  return nullptr;
              });
}

}  // namespace dorvexa::platform::gtk
