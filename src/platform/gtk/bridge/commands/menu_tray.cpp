// Menus and tray icons made by pages. This program's windows carry no menu bar (the shell
// removes the application menu) and its one tray icon is the shell's own, built in code:
// a page has neither to change, so each of these commands says so by name. The commands are
// those the services' data names, so a command added there is answered here too.

#include <string_view>

#include "manifest/permission_table.h"
#include "manifest/service_manifest_data.h"
#include "platform/gtk/bridge/bridge_command.h"

namespace dorvexa::platform::gtk {

void add_menu_and_tray_commands(CommandTable& table) {
    for (const manifest::ServiceData& service : manifest::service_data()) {
        if (service.name != "core:menu" && service.name != "core:tray")
            continue;
        for (const auto& commands : {service.group_commands, service.other_commands})
            for (std::string_view command : commands)
                table.add_unavailable(manifest::command_key(service.name, command));
    }
}

}  // namespace dorvexa::platform::gtk
