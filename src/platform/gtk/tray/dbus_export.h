#pragma once

#include <gio/gio.h>

#include <string_view>

#include "base/result.h"

namespace dorvexa::platform::gtk {

// Exports the first interface of `introspection_xml` at `object_path` with the vtable;
// yields the registration id. `what` names the object in the error text.
Result<guint> export_dbus_object(GDBusConnection* bus, const char* object_path,
                                 const char* introspection_xml, const GDBusInterfaceVTable* vtable,
                                 gpointer user_data, std::string_view what);

}  // namespace dorvexa::platform::gtk
