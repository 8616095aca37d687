/*
 * Parses D-Bus introspection XML and registers its first interface at an object path on a
 * connection, returning GDBus's registration id; each failure is worded with the caller's label,
 * or a fixed fallback when GLib gives no message.
 */
#include "platform/gtk/tray/dbus_export.h"

#include <string>

#include <fmt/format.h>

#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

constexpr std::string_view kUnknownError = "unknown D-Bus error";

}  // namespace

Result<guint> export_dbus_object(GDBusConnection* bus, const char* object_path,
                                 const char* introspection_xml, const GDBusInterfaceVTable* vtable,
                                 gpointer user_data, std::string_view what) {
    GErrorPtr error;
    // The parsed node is freed when this function returns.
    const GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(introspection_xml, into(error)));
    if (!node)
        return fail(error_text(error.get(), kUnknownError));
    // Only `interfaces[0]` is used, so XML with several interfaces exports just the first. A
    // registration id of 0 means failure.
    const guint registration = g_dbus_connection_register_object(
        bus, object_path, node->interfaces[0], vtable, user_data, nullptr, into(error));
    if (!registration)
        return fail(
            fmt::format("cannot export the {}: {}", what, error_text(error.get(), kUnknownError)));
    return registration;
}

}  // namespace dorvexa::platform::gtk
