#include "platform/gtk/desktop/desktop_launcher.h"

#include <gio/gio.h>

#include "platform/gtk/glib_ownership.h"
#include "platform/xdg/desktop_entry.h"

namespace dorvexa::platform::gtk {

std::filesystem::path DesktopLauncher::desktop_dir() {
    // The user may have moved the folder since the program started.
    g_reload_user_special_dirs_cache();
    if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP))
        return dir;
    return std::filesystem::path(g_get_home_dir()) / "Desktop";
}

Result<void> DesktopLauncher::write(const DesktopShortcut& shortcut) const {
    const std::filesystem::path path = desktop_dir() / (shortcut.name + ".desktop");
    const std::string entry = launcher_entry(shortcut.name, shortcut.target.string(),
                                             shortcut.working_dir.string(), m_identity.icon_file());
    if (auto written = write_file_replacing(path, entry, 0755); !written)
        return written;
    // GNOME's desktop runs a launcher only once it is marked trusted; elsewhere this
    // attribute is unknown and the failure means nothing.
    const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    g_file_set_attribute_string(file.get(), "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE,
                                nullptr, nullptr);
    return {};
}

}  // namespace dorvexa::platform::gtk
