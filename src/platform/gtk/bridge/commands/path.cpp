// Paths: the text operations, and the folders of this user and this application.

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "platform/bridge/page_paths.h"
#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/desktop/xdg_dirs.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Each element must be text, and any other kind fails the whole list. An empty list is accepted
// and yields no texts.
Result<std::vector<std::string>> text_list(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_array())
        return fail(fmt::format("the argument \"{}\" must be a list of texts", name));
    std::vector<std::string> texts;
    for (const Json& item : *it) {
        if (!item.is_string())
            return fail(fmt::format("the argument \"{}\" must be a list of texts", name));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// A null or empty folder counts as absent, and the error names the kind of folder through `what`.
Result<fs::path> known(const char* folder, std::string_view what) {
    if (folder == nullptr || *folder == '\0')
        return fail(fmt::format("this user has no {} folder", what));
    return fs::path(folder);
}

// g_get_user_special_dir gives null for a folder the user's settings do not define, and known
// turns that into an error.
Result<fs::path> special(GUserDirectory directory, std::string_view what) {
    return known(g_get_user_special_dir(directory), what);
}

// Maps a folder name to a path. The App… names place the application's identifier below a user
// folder, and an unknown name fails.
Result<fs::path> base_directory(BridgeServices& s, std::string_view name) {
    const std::string identifier = s.shell().context().config.identifier;
    // Passes a failed base through unchanged and otherwise appends each part in order. For
    // example, "/home/user/.local/share" with {"fonts"} becomes "/home/user/.local/share/fonts".
    auto below = [&](Result<fs::path> base,
                     std::initializer_list<std::string_view> parts) -> Result<fs::path> {
        if (!base)
            return base;
        fs::path path = *base;
        for (std::string_view part : parts)
            path /= std::string(part);
        return path;
    };
    if (name == "Audio")
        return special(G_USER_DIRECTORY_MUSIC, "music");
    if (name == "Cache")
        return known(g_get_user_cache_dir(), "cache");
    if (name == "Config")
        return known(g_get_user_config_dir(), "configuration");
    // Data and LocalData give the same folder.
    if (name == "Data" || name == "LocalData")
        return known(g_get_user_data_dir(), "data");
    if (name == "Document")
        return special(G_USER_DIRECTORY_DOCUMENTS, "documents");
    if (name == "Download")
        return special(G_USER_DIRECTORY_DOWNLOAD, "downloads");
    if (name == "Picture")
        return special(G_USER_DIRECTORY_PICTURES, "pictures");
    if (name == "Public")
        return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public");
    if (name == "Video")
        return special(G_USER_DIRECTORY_VIDEOS, "videos");
    if (name == "Desktop")
        return special(G_USER_DIRECTORY_DESKTOP, "desktop");
    if (name == "Template")
        return special(G_USER_DIRECTORY_TEMPLATES, "templates");
    if (name == "Home")
        return known(g_get_home_dir(), "home");
    if (name == "Runtime")
        return known(g_get_user_runtime_dir(), "runtime");
    if (name == "Temp")
        return temporary_dir();
    if (name == "Font")
        return below(known(g_get_user_data_dir(), "data"), {"fonts"});
    // Built from the home folder, not read from settings. For example, "/home/user" becomes
    // "/home/user/.local/bin".
    if (name == "Executable")
        return below(known(g_get_home_dir(), "home"), {".local", "bin"});
    // The program ships as one file: its resources are beside it.
    if (name == "Resource") {
        // A failure to find the running program is returned as it is.
        auto exe = s.shell().current_exe();
        if (!exe)
            return std::unexpected(exe.error());
        return exe->parent_path();
    }
    // AppData and AppLocalData are the same folder, and AppLog lies below it.
    if (name == "AppData" || name == "AppLocalData")
        return s.shell().app_data_dir();
    // AppConfig and AppCache are the configuration and cache folders with the identifier appended.
    // For example, "/home/user/.config" becomes "/home/user/.config/<identifier>".
    if (name == "AppConfig")
        return below(known(g_get_user_config_dir(), "configuration"), {identifier});
    if (name == "AppCache")
        return below(known(g_get_user_cache_dir(), "cache"), {identifier});
    if (name == "AppLog")
        return below(s.shell().app_data_dir(), {"logs"});
    return fail(fmt::format("no folder is known as {}", name));
}

// If the working folder cannot be read, for example because it was deleted, "/" is used so that
// resolving relative paths still gives an absolute result.
std::string current_dir() {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    return error ? "/" : cwd.string();
}

}  // namespace

void add_path_commands(CommandTable& table) {
    table.add("plugin:path|resolve_directory",
              [](BridgeServices& s, const Caller&, const Json& args) -> Result<Json> {
                  // The folder comes as a number, and base_directory_name turns it into a name. A
                  // number with no name fails before any lookup.
                  auto number = integer_arg(args, "directory");
                  if (!number)
                      return std::unexpected(number.error());
                  const auto name = base_directory_name(*number);
                  if (!name)
                      return fail(fmt::format("{} names no folder", *number));
                  auto folder = base_directory(s, *name);
                  if (!folder)
                      return std::unexpected(folder.error());
                  // A missing, null or empty "path" returns the folder itself.
                  auto path = optional_text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  // The folder is resolved against "/", so the base is absolute and normalized
                  // before it is joined or compared.
                  const std::string base =
                      resolve_paths(std::vector<std::string>{folder->string()}, "/");
                  if (!*path || (*path)->empty())
                      return base;
                  if (is_absolute_path(**path))
                      return fail("the path below a folder must be relative");
                  // For example, with a base of "/home/user/Documents", "a/../b" gives
                  // "/home/user/Documents/b" and passes, while "../x" gives "/home/user/x" and is
                  // refused. The check adds "/" to the base so that "/home/user/Documents2" does
                  // not pass as a prefix. A base of "/" is compared as it is, because every
                  // absolute path starts with it.
                  const std::string joined = join_paths(std::vector<std::string>{base, **path});
                  // ".." may not climb out of the folder that was asked for.
                  if (joined != base && !joined.starts_with(base == "/" ? base : base + "/"))
                      return fail("the path leaves the folder it is relative to");
                  return joined;
              });
    table.add("plugin:path|resolve",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  // Relative entries are resolved against the program's working folder, not a
                  // page's.
                  auto paths = text_list(args, "paths");
                  if (!paths)
                      return std::unexpected(paths.error());
                  return resolve_paths(*paths, current_dir());
              });
    table.add("plugin:path|join",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto paths = text_list(args, "paths");
                  if (!paths)
                      return std::unexpected(paths.error());
                  return join_paths(*paths);
              });
    table.add("plugin:path|normalize",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  return normalize_path(*path);
              });
    table.add("plugin:path|dirname",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  return dirname_of(*path);
              });
    table.add("plugin:path|extname",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  return extname_of(*path);
              });
    table.add("plugin:path|basename",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  auto ext = optional_text_arg(args, "ext");
                  if (!ext)
                      return std::unexpected(ext.error());
                  // A missing or null "ext" is passed as nullopt, so basename_of leaves the name's
                  // extension as it is.
                  return basename_of(*path,
                                     *ext ? std::optional<std::string_view>(**ext) : std::nullopt);
              });
    table.add("plugin:path|is_absolute",
              [](BridgeServices&, const Caller&, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  return is_absolute_path(*path);
              });
}

}  // namespace dorvexa::platform::gtk
