#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "base/rgba_image.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/tray.h"

namespace dorvexa::platform::gtk {

// The XEmbed tray icon (GtkStatusIcon) for panels without a StatusNotifierWatcher. Presses
// and releases are reported as tray events (a double press as a double click); a right
// click, or the menu key, asks for the menu. Without a tray host it waits unseen and
// embeds once one appears.
class TrayStatusIcon {
  public:
    struct Handlers {
        std::function<void(const TrayEvent&)> on_event;
        // The event that asked for the menu (a button press), or none for the keyboard.
        std::function<void(const GdkEvent* trigger)> on_menu;
    };

    TrayStatusIcon(const RgbaImage& icon, const std::string& tooltip, const std::string& title,
                   Handlers handlers);
    ~TrayStatusIcon();
    TrayStatusIcon(const TrayStatusIcon&) = delete;
    TrayStatusIcon& operator=(const TrayStatusIcon&) = delete;

    void set_visible(bool visible);
    bool visible() const;
    bool embedded() const;

  private:
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);

    GObjectPtr<GtkStatusIcon> m_icon;
    Handlers m_handlers;
};

}  // namespace dorvexa::platform::gtk
