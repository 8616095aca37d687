#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/glib_ownership.h"
#include "platform/tray.h"

namespace dorvexa::platform::gtk {

// The tray menu as a GtkMenu, for the XEmbed icon and for hosts that ask the item to show
// its own menu. Labels are plain (no mnemonics, no accelerators). A check item's mark is
// the program's: a click does not flip it, only `set_checked` does.
class TrayGtkMenu {
  public:
    using ClickHandler = std::function<void(const std::string& entry_id)>;

    TrayGtkMenu(const std::vector<TrayMenuEntry>& entries, ClickHandler on_click);
    ~TrayGtkMenu();
    TrayGtkMenu(const TrayGtkMenu&) = delete;
    TrayGtkMenu& operator=(const TrayGtkMenu&) = delete;

    GtkMenu* menu() const { return m_menu.get(); }
    void set_checked(std::size_t index, bool checked);
    // At the pointer, for the event being handled (or none).
    void popup(const GdkEvent* trigger);
    // At a screen position, for hosts that name one.
    void popup_at(int x, int y);

    struct Item {
        TrayGtkMenu* owner;
        std::size_t index;
        GtkWidget* widget;
        gulong activate_handler;
        gulong toggled_handler;
    };

  private:
    static void on_activate(GtkMenuItem*, gpointer item);
    static void on_toggled(GtkCheckMenuItem*, gpointer item);
    // gtk_check_menu_item_set_active emits "activate" itself: our handlers must not take
    // that for a click.
    static void set_mark_quietly(Item& item, bool checked);

    std::vector<TrayMenuEntry> m_entries;
    ClickHandler m_on_click;
    GObjectPtr<GtkMenu> m_menu;
    std::vector<Item*> m_items;
};

}  // namespace dorvexa::platform::gtk
