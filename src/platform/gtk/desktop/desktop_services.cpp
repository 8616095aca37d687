/*
 * Routes the shell's desktop calls to the service objects that the backend switched on. Schemes,
 * deep links, notifications and autostart stay empty until their enable_ or first registration
 * call, and each entry point checks for that before answering with not_registered. The tray and
 * the launcher are built with the object. The identity is declared before every service, so it is
 * built before the launcher and the services that keep a reference to it.
 */
#include "platform/gtk/desktop/desktop_services.h"

#include <fmt/format.h>

#include "platform/gtk/system_linux.h"

namespace dorvexa::platform::gtk {
namespace {

// Example: not_registered("autostart_enable", "autostart") fails with "autostart_enable: the
// autostart service is not registered".
Result<void> not_registered(const char* operation, const char* service) {
    return fail(fmt::format("{}: the {} service is not registered", operation, service));
}

}  // namespace

DesktopServices::DesktopServices(std::string identifier, std::string product_name,
                                 std::optional<RgbaImage> icon, MainThread& main_thread,
                                 EventBus& events)
    : m_main_thread(main_thread),
      m_events(events),
      m_identity(std::move(identifier), std::move(product_name), running_executable,
                 std::move(icon)),
      m_tray(main_thread),
      m_launcher(m_identity) {}

void DesktopServices::enable_deep_links(std::vector<std::string> first_start) {
    // The schemes must exist first because DeepLinks keeps a reference to them.
    m_schemes.emplace(m_identity);
    m_deep_links = std::make_unique<DeepLinks>(*m_schemes, m_events, m_main_thread);
    m_deep_links->hold_first_start(std::move(first_start));
}

void DesktopServices::enable_notifications() {
    m_notifications.emplace(m_identity, m_main_thread);
}

void DesktopServices::enable_autostart(std::vector<std::string> arguments) {
    m_autostart.emplace(m_identity, std::move(arguments));
}

Result<void> DesktopServices::register_url_scheme(const std::string& scheme) {
    if (!m_schemes)
        return not_registered("register_url_scheme", "deep-link");
    return m_schemes->register_scheme(scheme);
}

void DesktopServices::listener_added(const std::string& event) {
    // Without deep links, listener and second-start notices are dropped silently instead of
    // failing.
    if (m_deep_links)
        m_deep_links->listener_added(event);
}

void DesktopServices::second_start(const std::vector<std::string>& command_line) {
    if (m_deep_links)
        m_deep_links->second_start(command_line);
}

Result<void> DesktopServices::show_notification(const std::string& title, const std::string& body) {
    if (!m_notifications)
        return not_registered("show_notification", "notification");
    return m_notifications->show(title, body);
}

Result<bool> DesktopServices::autostart_is_enabled() const {
    if (!m_autostart)
        return std::unexpected(not_registered("autostart_is_enabled", "autostart").error());
    return m_autostart->is_enabled();
}

Result<void> DesktopServices::autostart_enable() const {
    if (!m_autostart)
        return not_registered("autostart_enable", "autostart");
    return m_autostart->enable();
}

Result<void> DesktopServices::autostart_disable() const {
    if (!m_autostart)
        return not_registered("autostart_disable", "autostart");
    return m_autostart->disable();
}

Result<void> DesktopServices::create_tray_icon(TrayIconSpec spec, const ShellHandle& app) {
    // Tray creation is refused off the main thread, so the check comes before anything is built.
    if (!m_main_thread.is_current())
        return fail("create_tray_icon: only on the main thread");
    return m_tray.create(std::move(spec), app);
}

Result<void> DesktopServices::set_checked(const std::string& entry_id, bool checked) {
    return m_tray.set_checked(entry_id, checked);
}

Result<void> DesktopServices::write_desktop_shortcut(const DesktopShortcut& shortcut) {
    // The shortcut is copied into the lambda, written through m_main_thread.call, and that call's
    // Result is returned.
    return m_main_thread.call<void>([this, shortcut] { return m_launcher.write(shortcut); });
}

}  // namespace dorvexa::platform::gtk
