#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/gtk/bridge/event_bus.h"
#include "platform/gtk/desktop/autostart.h"
#include "platform/gtk/desktop/deep_link_service.h"
#include "platform/gtk/desktop/desktop_identity.h"
#include "platform/gtk/desktop/desktop_launcher.h"
#include "platform/gtk/desktop/notifications.h"
#include "platform/gtk/desktop/url_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/tray/tray_service.h"
#include "platform/shell.h"

namespace dorvexa::platform::gtk {

// The shell's place on the desktop: URL schemes and deep links, notifications, start at
// logon, the tray and the desktop shortcut. The registered services are switched on by
// the backend while it builds the shell (main thread, before the loop runs); a service
// that was not registered answers with an error. The tray and the shortcut are the
// shell's own and always there.
class DesktopServices {
  public:
    DesktopServices(std::string identifier, std::string product_name, std::optional<RgbaImage> icon,
                    MainThread& main_thread, EventBus& events);

    // `first_start` is this process's command line, program first.
    void enable_deep_links(std::vector<std::string> first_start);
    void enable_notifications();
    void enable_autostart(std::vector<std::string> arguments);

    Result<void> register_url_scheme(const std::string& scheme);
    // From the shell's listen_event.
    void listener_added(const std::string& event);
    // From the single-instance hand-over: a later start's command line, program first.
    void second_start(const std::vector<std::string>& command_line);

    Result<void> show_notification(const std::string& title, const std::string& body);
    Result<bool> autostart_is_enabled() const;
    Result<void> autostart_enable() const;
    Result<void> autostart_disable() const;
    Result<void> create_tray_icon(TrayIconSpec spec, const ShellHandle& app);
    Result<void> set_checked(const std::string& entry_id, bool checked);
    Result<void> write_desktop_shortcut(const DesktopShortcut& shortcut);

    TrayService& tray() { return m_tray; }

  private:
    MainThread& m_main_thread;
    EventBus& m_events;
    DesktopIdentity m_identity;
    std::optional<UrlSchemes> m_schemes;
    std::unique_ptr<DeepLinks> m_deep_links;
    std::optional<Notifications> m_notifications;
    std::optional<Autostart> m_autostart;
    TrayService m_tray;
    DesktopLauncher m_launcher;
};

}  // namespace dorvexa::platform::gtk
