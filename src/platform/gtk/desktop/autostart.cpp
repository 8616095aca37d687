/*
 * Manages a login autostart entry: a desktop file in the user's config autostart directory. It
 * counts as enabled only when the file exists and autostart_entry_enabled accepts its text.
 * Enabling writes a fresh entry with the product name, executable, arguments and icon, replacing
 * any old one. Disabling deletes the file.
 */
#include "platform/gtk/desktop/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/xdg/desktop_entry.h"

namespace dorvexa::platform::gtk {

std::filesystem::path Autostart::entry_path() const {
    return user_config_dir() / "autostart" / m_identity.desktop_file_name();
}

Result<bool> Autostart::is_enabled() const {
    auto text = read_file_if_present(entry_path());
    if (!text)
        return std::unexpected(text.error());
    return *text && autostart_entry_enabled(**text);
}

Result<void> Autostart::enable() const {
    auto executable = m_identity.executable();
    if (!executable)
        return std::unexpected(executable.error());
    const auto icon = m_identity.icon_file();
    return write_file_replacing(
        entry_path(),
        autostart_entry(m_identity.product_name(), executable->string(), m_arguments, icon), 0644);
}

Result<void> Autostart::disable() const {
    const std::filesystem::path path = entry_path();
    // A file that is already missing counts as disabled, so calling disable twice succeeds.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("cannot remove {}: {}", path.string(), std::strerror(errno)));
    return {};
}

}  // namespace dorvexa::platform::gtk
