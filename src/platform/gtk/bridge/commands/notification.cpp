// Desktop notifications: sent through the shell's notification service; the permission is
// the notification daemon itself (it is granted while a daemon answers on the session bus).

#include <gio/gio.h>

#include <memory>

#include <fmt/format.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

// A daemon that owns its name but does not answer would hold a call for the bus's 25 s.
constexpr int kAskTimeoutMs = 3000;

// Asks the daemon (started by the bus when it can be) for its server information, without
// waiting on the main thread, and tells `done` whether it answered.
void ask_daemon(std::function<void(bool answered)> done) {
    GErrorPtr error;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, into(error)));
    if (bus == nullptr) {
        done(false);
        return;
    }
    auto* pending = new std::function<void(bool)>(std::move(done));
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NONE, kAskTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> callback(
                static_cast<std::function<void(bool)>*>(data));
            const bool answered = GVariantPtr(g_dbus_connection_call_finish(
                                      G_DBUS_CONNECTION(source), result, nullptr)) != nullptr;
            (*callback)(answered);
        },
        pending);
}

// Each permission query in the form its callers expect.
void add_permission_query(CommandTable& table, std::string key,
                          std::function<Json(bool granted)> shape) {
    table.add_async(std::move(key), [shape = std::move(shape)](BridgeServices&, const Caller&,
                                                               const Json&, CallReply reply) {
        auto held = std::make_shared<CallReply>(std::move(reply));
        ask_daemon([held, shape](bool answered) { held->resolve(shape(answered)); });
    });
}

Json state(bool granted) {
    return granted ? "granted" : "denied";
}

// {title, body, ...}: only the title and the body reach the desktop.
Result<void> show(BridgeServices& services, const Json& options) {
    if (!options.is_object())
        return fail("a notification must be an object with a title");
    auto title = text_arg(options, "title");
    if (!title)
        return fail("a notification needs a title");
    auto body = optional_text_arg(options, "body");
    if (!body)
        return std::unexpected(body.error());
    return services.shell().show_notification(*title, body->value_or(""));
}

Result<Json> show_from(BridgeServices& services, const Json& args) {
    const auto options = args.find("options");
    if (options == args.end())
        return fail("the argument \"options\" is missing");
    if (auto shown = show(services, *options); !shown)
        return std::unexpected(shown.error());
    return nullptr;
}

}  // namespace

void add_notification_commands(CommandTable& table) {
    add_permission_query(table, "plugin:notification|is_permission_granted",
                         [](bool granted) { return Json(granted); });
    add_permission_query(table, "plugin:notification|request_permission", state);
    add_permission_query(table, "plugin:notification|permission_state", state);
    add_permission_query(table, "plugin:notification|check_permissions",
                         [](bool granted) { return Json{{"display", state(granted)}}; });

    table.add("plugin:notification|notify", [](BridgeServices& s, const Caller&, const Json& args) {
        return show_from(s, args);
    });
    table.add("plugin:notification|show", [](BridgeServices& s, const Caller&, const Json& args) {
        return show_from(s, args);
    });
    table.add("plugin:notification|batch",
              [](BridgeServices& s, const Caller&, const Json& args) -> Result<Json> {
                  const auto list = args.find("notifications");
                  if (list == args.end() || !list->is_array())
                      return fail("the argument \"notifications\" must be a list");
                  std::size_t shown = 0;
                  for (const Json& options : *list) {
                      if (auto done = show(s, options); !done)
                          return fail(fmt::format("{} of {} notifications shown: {}", shown,
                                                  list->size(), done.error().message));
                      ++shown;
                  }
                  return nullptr;
              });

    // Nothing is scheduled for later here and the daemon keeps the shown ones to itself.
    table.add(
        "plugin:notification|get_pending",
        [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return Json::array(); });
    table.add(
        "plugin:notification|get_active",
        [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return Json::array(); });
    table.add("plugin:notification|cancel",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return nullptr; });
    table.add("plugin:notification|remove_active",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return nullptr; });
    // Notifications carry no buttons here, so action types have nothing to attach to.
    table.add("plugin:notification|register_action_types",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return nullptr; });
    table.add("plugin:notification|register_listener",
              [](BridgeServices& s, const Caller& caller, const Json& args) {
                  return register_service_listener(s, caller, args, "notification");
              });

    // Channels are a mobile system's grouping; the desktop has none.
    table.add(
        "plugin:notification|list_channels",
        [](BridgeServices&, const Caller&, const Json&) -> Result<Json> { return Json::array(); });
    table.add("plugin:notification|create_channel",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> {
                  return fail("notification channels do not exist on Linux");
              });
    table.add("plugin:notification|delete_channel",
              [](BridgeServices&, const Caller&, const Json&) -> Result<Json> {
                  return fail("notification channels do not exist on Linux");
              });
}

}  // namespace dorvexa::platform::gtk
