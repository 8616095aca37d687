#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace dorvexa::shell {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayShow = "tray-show";
inline constexpr const char* kTrayAutostart = "tray-autostart";
inline constexpr const char* kTrayShortcut = "tray-shortcut";
inline constexpr const char* kTrayCheck = "tray-check";
inline constexpr const char* kTrayQuit = "tray-quit";

// The eight entries of the tray menu in display order; the check item as given.
std::vector<platform::TrayMenuEntry> tray_menu_entries(bool autostart_enabled);

// Setup step 12: the menu with the start-at-logon mark read now (a failed query counts as
// off) and the icon "main-tray". Stops the program when there is no default window icon.
Result<void> create_tray(const platform::ShellHandle& app);

// A chosen menu entry, by exact id; unknown ids do nothing.
void on_tray_menu_event(const platform::ShellHandle& app, const std::string& id);

// A left click released on the icon brings the main window forward; nothing else does.
void on_tray_click(const platform::ShellHandle& app, const platform::TrayEvent& event);

// Turns start at logon to the opposite of what the query says (off when it fails), then
// sets the mark and prints the new state, or prints the failure and leaves the mark.
void toggle_autostart(const platform::ShellHandle& app);

}  // namespace dorvexa::shell
