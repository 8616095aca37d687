// A stand-in notification daemon for the end-to-end tests: owns org.freedesktop.Notifications
// on the session bus and writes every notification it is sent as one JSON line on standard
// output ({"app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
// "expire_timeout"}). It prints "ready" once it owns the name, and ends when its standard
// input closes or on SIGTERM.

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Provides the org.freedesktop.Notifications service on the session bus for the end-to-end tests.
// main parses this XML into g_node, claims the bus name, registers the object once the connection
// is up and then runs g_loop. on_call answers each incoming method call; every Notify becomes one
// JSON line on standard output, with its hints converted by hint_value. Notify ids come from the
// shared counter g_next_id. Losing the name, SIGTERM, or the end of standard input all quit the
// shared loop, after which main returns. The Notify argument list here must match the
// "(susssasa{sv}i)" layout that on_call unpacks.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

// Post-incremented on each Notify, so the first id returned is 1, the second 2, and so on;
// CloseNotification never resets it.
guint32 g_next_id = 1;
GMainLoop* g_loop = nullptr;
// Set in main before g_bus_own_name, because the bus-acquired callback reads interfaces[0] from
// it.
GDBusNodeInfo* g_node = nullptr;

// Strings and booleans become plain JSON values. Anything else is stored as its GVariant text with
// type annotations, so a uint32 5 shows as "uint32 5" while an int32 5 shows as "5".
nlohmann::json hint_value(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) != FALSE;
    // g_variant_print returns a new string, which is copied into the JSON value and then freed.
    gchar* printed = g_variant_print(value, TRUE);
    nlohmann::json out = printed;
    g_free(printed);
    return out;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app_name, *icon, *summary, *body;
        guint32 replaces;
        GVariantIter* actions;
        GVariantIter* hints;
        gint32 expire;
        // The "&s" formats borrow the strings from parameters, which stay valid for this call. The
        // "as" and "a{sv}" formats allocate iterators that are freed further down.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary,
                      &body, &actions, &hints, &expire);
        // nlohmann::json keeps object keys sorted, so the printed line lists its keys
        // alphabetically rather than in this order.
        nlohmann::json line = {{"app_name", app_name}, {"replaces_id", replaces},
                               {"app_icon", icon},     {"summary", summary},
                               {"body", body},         {"expire_timeout", expire}};
        // Set to an empty array first, so a notification without actions still prints "actions":
        // [].
        line["actions"] = nlohmann::json::array();
        const gchar* action;
        while (g_variant_iter_next(actions, "&s", &action))
            line["actions"].push_back(action);
        line["hints"] = nlohmann::json::object();
        const gchar* key;
        GVariant* value;
        // "{&sv}" borrows the key but hands out a new reference to the value, hence the unref. A
        // repeated key overwrites the earlier one.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            line["hints"][key] = hint_value(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        // Standard output is normally fully buffered when it goes to a pipe; the flush lets the
        // reading test see each line as soon as it is written.
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
    } else if (name == "CloseNotification") {
        // Accepted with an empty reply. Nothing is removed and no signal is emitted.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "e2e", "dorvexa-tests", "1", "1.2"));
    } else {
        // Any other method name is answered with an UnknownMethod error whose message is the
        // method name.
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

}  // namespace

int main() {
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // It is static so the captureless lambda below can refer to it, and so it outlives the
    // registration that keeps a pointer to it.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // DO_NOT_QUEUE makes a name that is already owned fail at once through the name-lost callback,
    // instead of waiting in a queue.
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection* bus, const gchar*, gpointer) {
            // The bus-acquired callback runs before the name-acquired one, so the object is in
            // place before "ready" is printed.
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                              g_node->interfaces[0], &vtable, nullptr, nullptr,
                                              nullptr);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::fprintf(stderr, "notification daemon: the name is taken or the bus is gone\n");
            g_main_loop_quit(g_loop);
        },
        nullptr, nullptr);
    // Quitting the loop lets main return 0 instead of the process dying on the signal.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) -> gboolean {
            g_main_loop_quit(g_loop);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // Whatever arrives on standard input is read and discarded. A read that returns 0 (end of
    // file) or a negative value (error) stops the loop.
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_HUP | G_IO_IN | G_IO_ERR),
        [](gint, GIOCondition, gpointer) -> gboolean {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0) {
                g_main_loop_quit(g_loop);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    // Returns once any of the three quit paths has run.
    g_main_loop_run(g_loop);
    return 0;
}
