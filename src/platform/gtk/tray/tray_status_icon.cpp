/*
 * Wraps a GtkStatusIcon built from an RGBA image and turns its GTK signals into the handlers given
 * at construction. The icon starts hidden, and the owner shows it with set_visible. on_button maps
 * each press, release or double press to a TrayEvent and returns FALSE, so GTK's own handling
 * still goes on. on_popup_menu passes on the event that asked for the menu. Each signal gets
 * `this` as its data, so the destructor disconnects them before the object is gone.
 */
#include "platform/gtk/tray/tray_status_icon.h"

#include "platform/gtk/glib_ownership.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace dorvexa::platform::gtk {
namespace {

// Only 2 and 3 are told apart; button 1 and any extra button, such as 8 or 9, count as left.
TrayEvent::Button button_of(guint button) {
    switch (button) {
        case 2:
            return TrayEvent::Button::middle;
        case 3:
            return TrayEvent::Button::right;
        default:
            return TrayEvent::Button::left;
    }
}

}  // namespace

TrayStatusIcon::TrayStatusIcon(const RgbaImage& icon, const std::string& tooltip,
                               const std::string& title, Handlers handlers)
    : m_handlers(std::move(handlers)) {
    // The rowstride is width * 4 because each pixel is 8-bit RGBA with alpha, so a 22-pixel-wide
    // icon has 88-byte rows. `pixels` must therefore hold at least width * height * 4 bytes.
    const GBytesPtr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
    const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    m_icon.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    gtk_status_icon_set_visible(m_icon.get(), FALSE);
    gtk_status_icon_set_tooltip_text(m_icon.get(), tooltip.c_str());
    // A name, not a title: the icon's window must not pass for one of the program's windows.
    gtk_status_icon_set_name(m_icon.get(), title.c_str());
    g_signal_connect(m_icon.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_icon.get(), "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_icon.get(), "popup-menu", G_CALLBACK(on_popup_menu), this);
}

TrayStatusIcon::~TrayStatusIcon() {
    // Disconnecting by `this` drops all three handlers at once, so no later signal reaches a
    // destroyed object. The icon is then hidden before m_icon releases its reference.
    g_signal_handlers_disconnect_by_data(m_icon.get(), this);
    gtk_status_icon_set_visible(m_icon.get(), FALSE);
}

void TrayStatusIcon::set_visible(bool visible) {
    gtk_status_icon_set_visible(m_icon.get(), visible);
}
bool TrayStatusIcon::visible() const {
    return gtk_status_icon_get_visible(m_icon.get());
}
bool TrayStatusIcon::embedded() const {
    return gtk_status_icon_is_embedded(m_icon.get());
}

gboolean TrayStatusIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<TrayStatusIcon*>(data);
    TrayEvent tray_event;
    tray_event.button = button_of(event->button);
    // GDK reports a double click as press, release, press, 2-button press, release. The handlers
    // therefore see down, up, down, double_click down, up. Triple presses and any other event
    // types fall to default and are not reported.
    switch (event->type) {
        case GDK_BUTTON_PRESS:
            tray_event.state = TrayEvent::ButtonState::down;
            break;
        case GDK_BUTTON_RELEASE:
            tray_event.state = TrayEvent::ButtonState::up;
            break;
        case GDK_2BUTTON_PRESS:
            tray_event.kind = TrayEvent::Kind::double_click;
            tray_event.state = TrayEvent::ButtonState::down;
            break;
        default:
            return FALSE;
    }
    if (self->m_handlers.on_event)
        self->m_handlers.on_event(tray_event);
    // Let the icon go on: a right press still asks for the menu.
    return FALSE;
}

void TrayStatusIcon::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<TrayStatusIcon*>(data);
    // gtk_get_current_event returns a copy of the event being handled, or null for the keyboard.
    // Owned frees it once the handler returns, so on_menu must not keep the pointer.
    const Owned<GdkEvent, gdk_event_free> current(gtk_get_current_event());
    if (self->m_handlers.on_menu)
        self->m_handlers.on_menu(current.get());
}

}  // namespace dorvexa::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
