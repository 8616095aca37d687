#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/tray.h"

namespace dorvexa::platform::gtk {

// The tray menu as a com.canonical.dbusmenu object, which hosts of status notifier items
// draw as their own menu. Item ids are the entries' positions from 1; 0 is the root.
// Labels are plain text (an underscore is escaped, not a mnemonic); check items carry a
// check mark that only `set_checked` changes, so the mark always shows what the program
// decided. Method calls arrive on the main thread, whose context exports the object.
class DbusMenu {
  public:
    using ClickHandler = std::function<void(const std::string& entry_id)>;

    DbusMenu(std::vector<TrayMenuEntry> entries, ClickHandler on_click);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    Result<void> export_on(GDBusConnection* bus, const char* object_path);
    // Updates the mark and tells the host.
    void set_checked(std::size_t index, bool checked);

    // For the vtable.
    void on_method_call(const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation);
    GVariant* on_get_property(const gchar* property);

  private:
    GVariant* item_properties(int id, GVariant* names) const;
    GVariant* layout(int id, int depth, GVariant* names) const;
    bool is_item(int id) const;
    // False for an id that is no entry (separators take no events but exist).
    bool on_event(int id, const gchar* event_id);

    std::vector<TrayMenuEntry> m_entries;
    ClickHandler m_on_click;
    GObjectPtr<GDBusConnection> m_bus;
    std::string m_path;
    guint m_registration = 0;
    guint m_revision = 1;
};

// A label as dbusmenu reads it: "_" marks a mnemonic, so a literal one is doubled.
std::string dbusmenu_label(const std::string& label);

}  // namespace dorvexa::platform::gtk
