#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {

// The icon's pixels as StatusNotifierItem's IconPixmap wants them: ARGB32 in network
// (big-endian) byte order, i.e. A, R, G, B bytes per pixel, rows top to bottom.
std::vector<std::uint8_t> argb32_big_endian(const RgbaImage& icon);

// A StatusNotifierItem of our own on the session bus, with its menu at the given
// com.canonical.dbusmenu object. The item owns "org.kde.StatusNotifierItem-<pid>-<n>",
// exports /StatusNotifierItem and registers with org.kde.StatusNotifierWatcher whenever a
// watcher is there; `on_hosted` tells whether a watcher has the item (a tray shows it).
//
// What the host sends arrives on the main thread: Activate (a left click) and
// SecondaryActivate (a middle click) as clicks, ContextMenu (a right click) as a click and
// a request to show the menu at the pointer.
class StatusNotifierItem {
  public:
    enum class Action { activate, secondary_activate, context_menu };
    struct Handlers {
        std::function<void(Action, int x, int y)> on_action;
        std::function<void(bool hosted)> on_hosted;
    };

    StatusNotifierItem(std::string id, std::string title, std::string tooltip,
                       std::vector<RgbaImage> icons, std::string menu_path, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Exports the item and starts watching for a watcher; `on_hosted` follows later.
    Result<void> start(GDBusConnection* bus);
    const std::string& bus_name() const { return m_bus_name; }

    // For the vtable and the bus callbacks.
    void on_method_call(const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation);
    GVariant* on_get_property(const gchar* property);
    void on_name_acquired();
    void on_watcher_appeared();
    void on_watcher_vanished();
    void on_registered(bool ok);

  private:
    void try_register();
    GVariant* icon_pixmap() const;

    std::string m_id;
    std::string m_title;
    std::string m_tooltip;
    // Every size offered, each as its width, height and ARGB32 bytes.
    struct Pixmap {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> argb;
    };
    std::vector<Pixmap> m_pixmaps;
    std::string m_menu_path;
    Handlers m_handlers;

    GObjectPtr<GDBusConnection> m_bus;
    std::string m_bus_name;
    guint m_registration = 0;
    guint m_owner = 0;
    guint m_watch = 0;
    bool m_name_owned = false;
    bool m_watcher_present = false;
    bool m_hosted = false;
    GObjectPtr<GCancellable> m_cancellable;
};

}  // namespace dorvexa::platform::gtk
