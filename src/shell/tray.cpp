/*
 * Builds the tray icon and its menu, and turns its events into actions. Menu ids show the main
 * window, toggle start at logon, create the desktop shortcut, start a manual update check or exit.
 * A released left click shows the main window. The autostart check mark starts from the platform's
 * state when the tray is made, and changes only after a toggle succeeds.
 */
#include "shell/tray.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "manifest/product_identity.h"
#include "shell/desktop_integration.h"
#include "shell/desktop_shortcut.h"
#include "updater/update_threads.h"

namespace dorvexa::shell {
namespace {

using platform::TrayEvent;
using platform::TrayMenuEntry;

TrayMenuEntry item(const char* id, const char* label) {
    return {.kind = TrayMenuEntry::Kind::item, .id = id, .label = label};
}

// Only the kind is set; every other field keeps its default initialiser.
TrayMenuEntry separator() {
    TrayMenuEntry entry;
    entry.kind = TrayMenuEntry::Kind::separator;
    return entry;
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu_entries(bool autostart_enabled) {
    return {
        item(kTrayShow, "显示主窗口"),
        separator(),
        {.kind = TrayMenuEntry::Kind::check_item,
         .id = kTrayAutostart,
         .label = "开机自动启动",
         .enabled = true,
         .checked = autostart_enabled},
        item(kTrayShortcut, "创建桌面快捷方式"),
        separator(),
        item(kTrayCheck, "检查更新"),
        separator(),
        item(kTrayQuit, "退出"),
    };
}

Result<void> create_tray(const platform::ShellHandle& app) {
    // A failed query counts as off, so the mark then starts cleared.
    const bool autostart_enabled = app->autostart_is_enabled().value_or(false);
    const auto& icon = app->default_window_icon();
    // The tray cannot be made without an icon; a missing one ends the program rather than failing
    // setup with an error.
    if (!icon)
        fatal("the application has no default window icon for the tray");
    platform::TrayIconSpec spec;
    spec.id = kTrayId;
    spec.icon = *icon;
    spec.tooltip = std::string(manifest::kProductName);
    spec.menu = tray_menu_entries(autostart_enabled);
    // Left clicks reach on_tray_click instead of opening the menu.
    spec.menu_on_left_click = false;
    spec.on_menu_event = on_tray_menu_event;
    spec.on_icon_event = on_tray_click;
    return app->create_tray_icon(std::move(spec));
}

void toggle_autostart(const platform::ShellHandle& app) {
    const bool enabled = app->autostart_is_enabled().value_or(false);
    const bool new_state = !enabled;
    // For example, when the query reports on, disable is called and the mark becomes false. When
    // the query fails, value_or(false) leads to enable and a mark of true.
    const Result<void> changed = enabled ? app->autostart_disable() : app->autostart_enable();
    // On failure the check mark is left untouched and only the error is logged.
    if (!changed) {
        log_err(fmt::format("[tray] 开机启动切换失败: {}", changed.error().message));
        return;
    }
    (void)app->set_checked(kTrayAutostart, new_state);
    log_out(fmt::format("[tray] 开机启动 = {}", new_state));
}

void on_tray_menu_event(const platform::ShellHandle& app, const std::string& id) {
    if (id == kTrayShow) {
        show_main_window(app);
    } else if (id == kTrayAutostart) {
        toggle_autostart(app);
    } else if (id == kTrayShortcut) {
        if (auto created = create_desktop_shortcut(app); !created)
            log_err(fmt::format("[tray] 快捷方式创建失败: {}", created.error().message));
    } else if (id == kTrayCheck) {
        updater::start_manual_update_thread(app);
    } else if (id == kTrayQuit) {
        app->app_exit(0);
    }
}

void on_tray_click(const platform::ShellHandle& app, const TrayEvent& event) {
    // Only the release of the left button counts, so one click shows the window once rather than
    // on both press and release.
    if (event.kind == TrayEvent::Kind::click && event.button == TrayEvent::Button::left &&
        event.state == TrayEvent::ButtonState::up)
        show_main_window(app);
}

}  // namespace dorvexa::shell
