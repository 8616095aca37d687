// The desktop-integration operations of GtkShell, carried out by its DesktopServices.

#include "platform/gtk/desktop/desktop_services.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {

// Dereferences m_desktop without a check, so the desktop services must already be set.
DesktopServices& GtkShell::desktop() {
    return *m_desktop;
}

// Returns a copy of the configuration's settings for the service, so the caller owns it. It is
// nullopt when the configuration has no entry for that service.
std::optional<Json> GtkShell::plugin_settings(const std::string& service) const {
    const Json* settings = m_context.config.plugin_settings(service);
    if (!settings)
        return std::nullopt;
    return *settings;
}

Result<void> GtkShell::register_url_scheme(const std::string& scheme) {
    return m_desktop->register_url_scheme(scheme);
}

Result<void> GtkShell::show_notification(const std::string& title, const std::string& body) {
    return m_desktop->show_notification(title, body);
}

Result<bool> GtkShell::autostart_is_enabled() {
    return m_desktop->autostart_is_enabled();
}

Result<void> GtkShell::autostart_enable() {
    return m_desktop->autostart_enable();
}

Result<void> GtkShell::autostart_disable() {
    return m_desktop->autostart_disable();
}

Result<void> GtkShell::create_tray_icon(TrayIconSpec spec) {
    // Passes the shell's own handle along with the spec, so this needs the shell to be owned by a
    // shared pointer.
    return m_desktop->create_tray_icon(std::move(spec), handle());
}

Result<void> GtkShell::set_checked(const std::string& entry_id, bool checked) {
    return m_desktop->set_checked(entry_id, checked);
}

Result<void> GtkShell::write_desktop_shortcut(const DesktopShortcut& shortcut) {
    return m_desktop->write_desktop_shortcut(shortcut);
}

}  // namespace dorvexa::platform::gtk
