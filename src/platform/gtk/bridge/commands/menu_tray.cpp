// Menus and tray icons made by pages. This program's windows carry no menu bar (the shell
// removes the application menu) and its one tray icon is the shell's own, built in code:
// a page has neither to change, so each of these commands says so by name.

#include <array>
#include <string_view>

#include "platform/gtk/bridge/bridge_command.h"

namespace dorvexa::platform::gtk {
namespace {

constexpr std::array<std::string_view, 22> kMenuCommands = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::array<std::string_view, 12> kTrayCommands = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

}  // namespace

void add_menu_and_tray_commands(CommandTable& table) {
    for (std::string_view command : kMenuCommands)
        table.add_unavailable("plugin:menu|" + std::string(command));
    for (std::string_view command : kTrayCommands)
        table.add_unavailable("plugin:tray|" + std::string(command));
}

}  // namespace dorvexa::platform::gtk
