/*
 * Writes the program's icon files and provides helpers for the user's XDG folders and whole-file
 * reads and writes. icon_file encodes each size from icon_sizes_for as PNG. It writes only those
 * that differ from the file on disk, through write_file_replacing, and keeps the path of the last
 * size handled. The result is cached under the mutex. The cache is set before any work, so a first
 * attempt that yields nothing is not retried. read_file_if_present tells a missing file apart from
 * an unreadable one, which lets callers skip writes that would change nothing.
 */
#include "platform/gtk/desktop/desktop_identity.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/program_icons.h"

namespace dorvexa::platform::gtk {
namespace {

// An empty HOME falls through to GLib's own lookup, just as an unset one does.
std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return g_get_home_dir();
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
    // Only an absolute value counts; a relative one is to be ignored.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    // Example: with XDG_CONFIG_HOME unset or set to "cfg", and HOME=/home/u, this gives
    // /home/u/.config.
    return home_dir() / fallback;
}

std::optional<std::string> encode_png(const RgbaImage& icon) {
    // The buffer must hold exactly four bytes per pixel: a 2x3 icon needs 24 bytes, and any other
    // length is refused.
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return std::nullopt;
    // The pixbuf borrows the pixels without copying them and has no destroy function, so it must
    // not outlive icon. The row stride is the width times four.
    const GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.pixels.data()), GDK_COLORSPACE_RGB, TRUE,
                                 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
                                 static_cast<int>(icon.width * 4), nullptr, nullptr));
    GCharPtr buffer;
    gsize size = 0;
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(pixbuf.get(), into(buffer), &size, "png", nullptr, nullptr);
    if (!saved)
        return std::nullopt;
    return std::string(buffer.get(), size);
}

}  // namespace

DesktopIdentity::DesktopIdentity(std::string identifier, std::string product_name,
                                 std::function<Result<std::filesystem::path>()> executable,
                                 std::optional<RgbaImage> icon)
    : m_identifier(std::move(identifier)),
      m_product_name(std::move(product_name)),
      m_executable(std::move(executable)),
      m_icon(std::move(icon)) {}

std::optional<std::string> DesktopIdentity::icon_file() const {
    std::lock_guard lock(m_mutex);
    if (m_icon_file)
        return *m_icon_file;
    // The lookup is marked done before the work starts. A missing icon, or a run that writes
    // nothing, is then remembered as no file, and later calls return at once.
    m_icon_file.emplace();
    if (!m_icon)
        return std::nullopt;
    // Every size goes into the theme folder; entries name the largest, which app grids and
    // scaled screens show sharp and menus scale down.
    std::optional<std::string> largest;
    for (const RgbaImage& icon : icon_sizes_for(*m_icon)) {
        const auto png = encode_png(icon);
        if (!png)
            continue;
        const std::filesystem::path path = user_data_dir() / "icons" / "hicolor" /
                                           fmt::format("{}x{}", icon.width, icon.height) / "apps" /
                                           (m_identifier + ".png");
        // An unreadable existing file counts as different and is rewritten. An identical one is
        // left alone, so a read-only data folder does not fail a size that is already in place.
        auto existing = read_file_if_present(path);
        if (!existing || *existing != *png) {
            // A size that cannot be written is skipped, so largest stays at the last size that was
            // written.
            if (!write_file_replacing(path, *png, 0644))
                continue;
        }
        largest = path.string();
    }
    if (!largest)
        return std::nullopt;
    m_icon_file.emplace(*largest);
    return *m_icon_file;
}

std::filesystem::path user_config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path user_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

Result<void> write_file_replacing(const std::filesystem::path& path, const std::string& contents,
                                  int mode) {
    std::filesystem::path target = path;
    std::error_code ec;
    // Resolving the link makes the rename replace the file the link points to, not the link
    // itself. If resolution fails, the link's own path is used.
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    const std::string folder = target.parent_path().string();
    // Every missing folder in the chain is created with 0700; folders that already exist keep
    // their mode.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return fail(fmt::format("cannot create the folder {}: {}", folder, std::strerror(errno)));
    GErrorPtr error;
    if (!g_file_set_contents_full(target.c_str(), contents.data(),
                                  static_cast<gssize>(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, into(error))) {
        return fail(error_text(error.get()));
    }
    return {};
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
    GCharPtr data;
    gsize size = 0;
    GErrorPtr error;
    if (!g_file_get_contents(path.c_str(), into(data), &size, into(error))) {
        // Only a missing file yields the empty optional. Any other error, such as a refused
        // permission, is returned as a failure.
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
            return std::optional<std::string>{};
        return fail(error_text(error.get()));
    }
    return std::optional<std::string>{std::string(data.get(), size)};
}

}  // namespace dorvexa::platform::gtk
