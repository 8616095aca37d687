#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/main_thread.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace dorvexa::platform::gtk {

class DbusMenu;
class StatusNotifierItem;
class TrayGtkMenu;
class TrayStatusIcon;

// The tray icon with its menu. Where a StatusNotifierWatcher runs (KDE, GNOME with its
// AppIndicator extension, most panels) the icon is a StatusNotifierItem of our own with a
// dbusmenu menu, whose Activate is the left click; elsewhere, and whenever the watcher
// goes away, it is an XEmbed icon. The program's handlers always run on the main thread
// from a fresh loop iteration, after the host's call has been answered.
class TrayService {
  public:
    explicit TrayService(MainThread& main_thread);
    ~TrayService();
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

    // Main thread only. One icon per process.
    Result<void> create(TrayIconSpec spec, const ShellHandle& app);
    // Any thread: an unknown id, or one that is not a check item, is an error.
    Result<void> set_checked(const std::string& entry_id, bool checked);

  private:
    void apply_checked(std::size_t index, bool checked);
    void dispatch_menu(std::string entry_id);
    void dispatch_icon(std::vector<TrayEvent> events);
    void on_hosted(bool hosted);

    MainThread& m_main_thread;
    std::optional<TrayIconSpec> m_spec;
    std::optional<ShellHandle> m_app;
    std::unique_ptr<TrayGtkMenu> m_menu;
    std::unique_ptr<TrayStatusIcon> m_status_icon;
    std::unique_ptr<DbusMenu> m_dbus_menu;
    std::unique_ptr<StatusNotifierItem> m_item;
    GObjectPtr<GDBusConnection> m_bus;
};

}  // namespace dorvexa::platform::gtk
