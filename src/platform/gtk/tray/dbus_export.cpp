#include "platform/gtk/tray/dbus_export.h"

#include <string>

#include <fmt/format.h>

namespace dorvexa::platform::gtk {
namespace {

std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown D-Bus error";
    if (error) g_error_free(error);
    return message;
}

}  // namespace

Result<guint> export_dbus_object(GDBusConnection* bus, const char* object_path, const char* introspection_xml,
                                 const GDBusInterfaceVTable* vtable, gpointer user_data, std::string_view what) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, &error);
    if (!node) return fail(take_message(error));
    const guint registration =
        g_dbus_connection_register_object(bus, object_path, node->interfaces[0], vtable, user_data, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration) return fail(fmt::format("cannot export the {}: {}", what, take_message(error)));
    return registration;
}

}  // namespace dorvexa::platform::gtk
