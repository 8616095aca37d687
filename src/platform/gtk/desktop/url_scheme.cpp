#include "platform/gtk/desktop/url_scheme.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/gtk/glib_ownership.h"
#include "platform/xdg/desktop_entry.h"
#include "platform/xdg/mimeapps_list.h"

namespace dorvexa::platform::gtk {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Refreshes mimeinfo.cache of the folder; the MIME defaults work without it, so a missing
// tool or a failed run is no error. Not waited for: registration runs before the first
// window is built, and the tool's tens of milliseconds would delay the web process's start.
void update_desktop_database(const std::filesystem::path& folder) {
    const GCharPtr tool(g_find_program_in_path("update-desktop-database"));
    if (!tool)
        return;
    const std::string folder_text = folder.string();
    gchar* argv[] = {tool.get(), const_cast<gchar*>(folder_text.c_str()), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD the tool runs as a grandchild and leaves no zombie.
    g_spawn_async(nullptr, argv, nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool is_valid_scheme(const std::string& scheme) {
    if (scheme.empty() || !is_ascii_alpha(scheme.front()))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::filesystem::path UrlSchemes::entry_path() const {
    return user_data_dir() / "applications" / m_identity.desktop_file_name();
}

std::filesystem::path UrlSchemes::mimeapps_path() const {
    return user_config_dir() / "mimeapps.list";
}

std::vector<std::string> UrlSchemes::schemes() const {
    std::lock_guard lock(m_mutex);
    return m_schemes;
}

Result<void> UrlSchemes::register_scheme(const std::string& requested) {
    if (!is_valid_scheme(requested))
        return fail(fmt::format("not a URL scheme: \"{}\"", requested));
    // Schemes are case-insensitive; the MIME type uses the lower-case form.
    const std::string scheme = ascii_lower(requested);
    auto executable = m_identity.executable();
    if (!executable)
        return std::unexpected(executable.error());

    std::vector<std::string> schemes = this->schemes();
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
        schemes.push_back(scheme);

    // Each file is written only when its content would change: a start with everything
    // registered writes nothing, so a read-only or full data or config folder does not stop it.
    const std::filesystem::path entry = entry_path();
    const auto icon = m_identity.icon_file();
    // The class GTK gives the program's windows, which docks match the entry by.
    const char* window_class = gdk_get_program_class();
    const std::string entry_text = url_handler_entry(
        m_identity.product_name(), executable->string(), schemes, icon,
        window_class ? std::optional<std::string_view>(window_class) : std::nullopt);
    auto existing_entry = read_file_if_present(entry);
    const bool entry_changed = !existing_entry || *existing_entry != entry_text;
    if (entry_changed) {
        if (auto written = write_file_replacing(entry, entry_text, 0644); !written)
            return written;
    }

    auto mimeapps = read_file_if_present(mimeapps_path());
    if (!mimeapps)
        return std::unexpected(mimeapps.error());
    const std::string updated = with_default_application(
        mimeapps->value_or(""), scheme_mime_type(scheme), m_identity.desktop_file_name());
    if (updated != mimeapps->value_or("")) {
        if (auto written = write_file_replacing(mimeapps_path(), updated, 0644); !written)
            return written;
    }
    if (entry_changed)
        update_desktop_database(entry.parent_path());

    std::lock_guard lock(m_mutex);
    m_schemes = std::move(schemes);
    return {};
}

}  // namespace dorvexa::platform::gtk
