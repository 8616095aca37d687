/*
 * Builds a GtkMenu from the tray entries, with one widget per entry, separators included, so an
 * entry's index is also its item's index. Each widget gets a heap `Item` holding the owner and
 * index as signal user data. A click reaches `on_activate`, which turns the index into the entry
 * id. `on_toggled` and `set_checked` keep a check mark equal to the program's value by changing it
 * with the handlers blocked.
 */
#include "platform/gtk/tray/tray_gtk_menu.h"

namespace dorvexa::platform::gtk {

TrayGtkMenu::TrayGtkMenu(const std::vector<TrayMenuEntry>& entries, ClickHandler on_click)
    : m_entries(entries), m_on_click(std::move(on_click)) {
    // Sinking the floating reference makes `m_menu` own the menu.
    m_menu.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    using Kind = TrayMenuEntry::Kind;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const TrayMenuEntry& entry = m_entries[i];
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case Kind::separator:
                widget = gtk_separator_menu_item_new();
                break;
            case Kind::check_item:
                widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
                break;
            case Kind::item:
                widget = gtk_menu_item_new_with_label(entry.label.c_str());
                break;
        }
        // Created for every entry, separators too, so `m_items` stays aligned with `m_entries`.
        // Handler ids stay 0 where nothing is connected.
        auto* item = new Item{this, i, widget, 0, 0};
        m_items.push_back(item);
        if (entry.kind != Kind::separator) {
            gtk_widget_set_sensitive(widget, entry.enabled);
            item->activate_handler =
                g_signal_connect(widget, "activate", G_CALLBACK(on_activate), item);
        }
        if (entry.kind == Kind::check_item)
            item->toggled_handler =
                g_signal_connect(widget, "toggled", G_CALLBACK(on_toggled), item);
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu.get()), widget);
    }
}

// The menu and its items are destroyed before the `Item`s are freed, since the signal handlers
// point at them.
TrayGtkMenu::~TrayGtkMenu() {
    gtk_widget_destroy(GTK_WIDGET(m_menu.get()));
    m_menu.reset();
    for (Item* item : m_items)
        delete item;
}

void TrayGtkMenu::on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    item->owner->m_on_click(item->owner->m_entries[item->index].id);
}

// Blocking "toggled" also keeps `on_toggled` from re-entering itself through this very call.
void TrayGtkMenu::set_mark_quietly(Item& item, bool checked) {
    g_signal_handler_block(item.widget, item.activate_handler);
    g_signal_handler_block(item.widget, item.toggled_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget), checked);
    g_signal_handler_unblock(item.widget, item.toggled_handler);
    g_signal_handler_unblock(item.widget, item.activate_handler);
}

void TrayGtkMenu::on_toggled(GtkCheckMenuItem*, gpointer data) {
    // The click flipped the mark; put back the program's until it decides. The click's own
    // "activate" still reaches on_activate once this returns.
    auto* item = static_cast<Item*>(data);
    set_mark_quietly(*item, item->owner->m_entries[item->index].checked);
}

// An out-of-range index is ignored. For an entry that is no check item only the stored value
// changes, because it has no toggled handler and so its widget is left alone.
void TrayGtkMenu::set_checked(std::size_t index, bool checked) {
    if (index >= m_items.size())
        return;
    m_entries[index].checked = checked;
    Item* item = m_items[index];
    if (!item->toggled_handler)
        return;
    set_mark_quietly(*item, checked);
}

void TrayGtkMenu::popup(const GdkEvent* trigger) {
    gtk_menu_popup_at_pointer(m_menu.get(), trigger);
}

// `Place` lives on the heap because GTK may call the position function again after this returns.
// The menu object takes ownership, and a later popup replaces the previous one and frees it.
void TrayGtkMenu::popup_at(int x, int y) {
    struct Place {
        int x, y;
    };
    auto* place = new Place{x, y};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Without an event to anchor to, the old call with a position is the one that works.
    gtk_menu_popup(
        m_menu.get(), nullptr, nullptr,
        [](GtkMenu*, gint* px, gint* py, gboolean* push_in, gpointer data) {
            auto* p = static_cast<Place*>(data);
            *px = p->x;
            *py = p->y;
            *push_in = TRUE;
        },
        place, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The position function runs inside gtk_menu_popup and again on later repositions.
    g_object_set_data_full(G_OBJECT(m_menu.get()), "dorvexa-popup-place", place,
                           [](gpointer p) { delete static_cast<Place*>(p); });
}

}  // namespace dorvexa::platform::gtk
