/*
 * Shows one tray icon for the program. After checking the spec, it builds the GTK menu and an
 * XEmbed status icon. It then tries the session bus for a StatusNotifierItem with a dbusmenu. The
 * XEmbed icon is visible only while no bus watcher hosts the item. Menu choices and icon clicks
 * from either path are posted to the main thread and given to the spec's handlers. Check marks go
 * to both menus.
 */
#include "platform/gtk/tray/tray_service.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "platform/gtk/program_icons.h"
#include "platform/gtk/tray/dbusmenu.h"
#include "platform/gtk/tray/status_notifier_item.h"
#include "platform/gtk/tray/tray_gtk_menu.h"
#include "platform/gtk/tray/tray_status_icon.h"

namespace dorvexa::platform::gtk {
namespace {

constexpr const char* kMenuPath = "/MenuBar";

// A host reports a whole click, so it becomes a press followed by a release of the same button.
std::vector<TrayEvent> click_of(TrayEvent::Button button) {
    return {{TrayEvent::Kind::click, button, TrayEvent::ButtonState::down},
            {TrayEvent::Kind::click, button, TrayEvent::ButtonState::up}};
}

}  // namespace

TrayService::TrayService(MainThread& main_thread) : m_main_thread(main_thread) {}

// The bus objects go before the connection they use. The status icon goes before the GTK menu its
// menu handler opens.
TrayService::~TrayService() {
    m_item.reset();
    m_dbus_menu.reset();
    m_status_icon.reset();
    m_menu.reset();
    m_bus.reset();
}

Result<void> TrayService::create(TrayIconSpec spec, const ShellHandle& app) {
    if (m_spec)
        return fail(fmt::format("a tray icon exists already (\"{}\")", m_spec->id));
    // Needs width × height × 4 bytes: a 16×16 icon needs 1024.
    if (spec.icon.width == 0 || spec.icon.height == 0 ||
        spec.icon.pixels.size() != static_cast<std::size_t>(spec.icon.width) * spec.icon.height * 4)
        return fail("the tray icon's image is empty or malformed");
    m_spec = std::move(spec);
    m_app = app;

    m_menu = std::make_unique<TrayGtkMenu>(m_spec->menu,
                                           [this](const std::string& id) { dispatch_menu(id); });
    m_status_icon = std::make_unique<TrayStatusIcon>(
        m_spec->icon, m_spec->tooltip, m_spec->tooltip,
        TrayStatusIcon::Handlers{
            .on_event = [this](const TrayEvent& event) { dispatch_icon({event}); },
            // The menu belongs to the right button (or the menu key), never to a left click.
            .on_menu = [this](const GdkEvent* trigger) { m_menu->popup(trigger); },
        });

    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, into(error)));
    // Without a session bus only the XEmbed icon can show, and creating still succeeds.
    if (!bus) {
        m_status_icon->set_visible(true);
        return {};
    }
    m_bus = std::move(bus);
    m_dbus_menu = std::make_unique<DbusMenu>(m_spec->menu,
                                             [this](const std::string& id) { dispatch_menu(id); });
    m_item = std::make_unique<StatusNotifierItem>(
        m_spec->id, m_spec->tooltip, m_spec->tooltip, icon_sizes_for(m_spec->icon), kMenuPath,
        StatusNotifierItem::Handlers{
            .on_action =
                [this](StatusNotifierItem::Action action, int x, int y) {
                    switch (action) {
                        case StatusNotifierItem::Action::activate:
                            dispatch_icon(click_of(TrayEvent::Button::left));
                            break;
                        case StatusNotifierItem::Action::secondary_activate:
                            dispatch_icon(click_of(TrayEvent::Button::middle));
                            break;
                        // Reports a right click, then opens the GTK menu at the position the host
                        // gave.
                        case StatusNotifierItem::Action::context_menu:
                            dispatch_icon(click_of(TrayEvent::Button::right));
                            m_menu->popup_at(x, y);
                            break;
                    }
                },
            .on_hosted = [this](bool hosted) { on_hosted(hosted); },
        });
    // The menu is exported before the item so the path in its Menu property already names an
    // object when a host reads it.
    auto exported = m_dbus_menu->export_on(m_bus.get(), kMenuPath);
    if (exported)
        exported = m_item->start(m_bus.get());
    // Creating still succeeds, with the XEmbed icon.
    if (!exported) {
        // The bus is no way to show it; the XEmbed icon still is.
        m_item.reset();
        m_dbus_menu.reset();
        m_status_icon->set_visible(true);
    }
    return {};
}

// While a tray hosts the item, the XEmbed icon would be a second icon, so it is hidden.
void TrayService::on_hosted(bool hosted) {
    if (m_status_icon)
        m_status_icon->set_visible(!hosted);
}

Result<void> TrayService::set_checked(const std::string& entry_id, bool checked) {
    if (!m_spec)
        return fail("there is no tray icon");
    // If several check items share the id, the last one wins.
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < m_spec->menu.size(); ++i)
        if (m_spec->menu[i].kind == TrayMenuEntry::Kind::check_item &&
            m_spec->menu[i].id == entry_id)
            index = i;
    if (!index)
        return fail(fmt::format("the tray menu has no check item \"{}\"", entry_id));
    if (m_main_thread.is_current()) {
        apply_checked(*index, checked);
        return {};
    }
    // Menu widgets and bus objects are touched only on the main thread, so other threads post the
    // change.
    return m_main_thread.post([this, i = *index, checked] { apply_checked(i, checked); });
}

void TrayService::apply_checked(std::size_t index, bool checked) {
    if (m_menu)
        m_menu->set_checked(index, checked);
    if (m_dbus_menu)
        m_dbus_menu->set_checked(index, checked);
}

// Posted even from the main thread, so the D-Bus call that caused it is answered first.
void TrayService::dispatch_menu(std::string entry_id) {
    (void)m_main_thread.post([this, entry_id = std::move(entry_id)] {
        // The host's call is answered; make sure the answer left before a handler that
        // may end the process.
        if (m_bus)
            g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
        if (m_spec && m_spec->on_menu_event)
            m_spec->on_menu_event(*m_app, entry_id);
    });
}

// All the events of one click are delivered in order, in a single task.
void TrayService::dispatch_icon(std::vector<TrayEvent> events) {
    (void)m_main_thread.post([this, events = std::move(events)] {
        if (m_bus)
            g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
        for (const auto& event : events)
            if (m_spec && m_spec->on_icon_event)
                m_spec->on_icon_event(*m_app, event);
    });
}

}  // namespace dorvexa::platform::gtk
