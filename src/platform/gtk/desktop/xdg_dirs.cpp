/*
 * Resolves the per-user folders the Linux backend writes to: the home folder, the XDG data home,
 * the application's folder below it and the temporary folder. Each comes from an environment
 * variable that counts only when it is set, non-empty and absolute. home_dir falls back to the
 * password database, and xdg_data_home and application_data_dir build on it, passing its error up
 * unchanged. create_application_data_dir then makes the application folder private to its owner.
 */
#include "platform/gtk/desktop/xdg_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "base/whole_file.h"

namespace dorvexa::platform::gtk {
namespace {

// Gives an empty path for an unset, empty or relative value, so callers read empty() as "use the
// default"; XDG_DATA_HOME=share, for instance, yields empty and ~/.local/share is used.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};
}

Result<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME"); !home.empty())
        return home;
    // Without HOME, the password database still knows the user's home.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return fail("the home folder is unknown (HOME is not set)");
}

}  // namespace

Result<std::filesystem::path> home_folder() {
    return home_dir();
}

Result<std::filesystem::path> xdg_data_home() {
    if (auto data = absolute_env("XDG_DATA_HOME"); !data.empty())
        return data;
    auto home = home_dir();
    if (!home)
        return std::unexpected(home.error());
    return *home / ".local" / "share";
}

Result<std::filesystem::path> application_data_dir(std::string_view identifier) {
    // Keeps the result one level below the data home: ".." would name its parent, "." the data
    // home itself, and "a/b" a deeper folder.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos)
        return fail("the application identifier \"" + std::string(identifier) +
                    "\" is not a folder name");
    auto data = xdg_data_home();
    if (!data)
        return std::unexpected(data.error());
    return *data / std::string(identifier);
}

Result<void> create_application_data_dir(const std::filesystem::path& folder) {
    if (auto made = create_private_folders(folder); !made)
        return made;
    // lstat does not follow a symbolic link, so S_ISDIR is false for a link and its target's mode
    // is left alone. The 077 mask keeps the group and other bits: 0755 gives 055, which is
    // non-zero, so the folder is set to 0700.
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(fmt::format("cannot inspect {}: {}", folder.native(), std::strerror(errno)));
    // A folder that cannot be changed (a read-only file system) is used as it is.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
        ::chmod(folder.c_str(), 0700) != 0)
        log_err(fmt::format("[setup] cannot close {} to other users: {}", folder.native(),
                            std::strerror(errno)));
    return {};
}

std::filesystem::path temporary_dir() {
    if (auto tmp = absolute_env("TMPDIR"); !tmp.empty())
        return tmp;
    return "/tmp";
}

}  // namespace dorvexa::platform::gtk
