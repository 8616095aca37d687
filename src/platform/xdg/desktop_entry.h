#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvexa::platform {

// The texts of freedesktop.org desktop entries (launchers, logon entries, URL handlers).
// Everything is UTF-8; non-ASCII text is written as it is.

// One argument of an Exec line. An argument with a reserved character (white space, `"`,
// `'`, `\`, `>`, `<`, `~`, `|`, `&`, `;`, `$`, `*`, `?`, `#`, `(`, `)`, `` ` ``) or an empty
// one goes in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash; any
// other stays bare, which launchers that split Exec on white space (xdg-open without a
// desktop environment) also read right. `%` is doubled either way (it would start a field
// code). The result is the argument before the value is escaped as a string
// (`escape_string_value`).
std::string quote_exec_argument(std::string_view argument);

// A string value as a key file holds it: `\` doubled, line breaks, tabs and carriage
// returns as `\n`, `\t`, `\r`, and a leading space as `\s`.
std::string escape_string_value(std::string_view value);

// The value of an Exec key: each argument quoted, then `field_code` ("%u") as an argument of
// its own when given, the whole escaped as a string value.
std::string exec_value(std::span<const std::string> arguments,
                       std::optional<std::string_view> field_code = std::nullopt);

struct DesktopEntry {
    std::string name;
    std::vector<std::string> exec;                // the program first, then its arguments
    std::optional<std::string> exec_field_code;   // "%u" for a URL handler
    std::optional<std::string> working_dir;       // Path=
    std::optional<std::string> icon;              // a theme name or an absolute path
    std::vector<std::string> mime_types;          // each written with a trailing ";"
    std::vector<std::string> categories;          // each written with a trailing ";"
    std::optional<std::string> startup_wm_class;  // the class of the program's windows
    bool no_display = false;
};

// "[Desktop Entry]" with Type=Application, Version, Name, Exec, Path, Icon, Terminal=false,
// MimeType, Categories, StartupWMClass and NoDisplay, one key a line, ending in a line break.
std::string desktop_entry_text(const DesktopEntry& entry);

// A double-clickable launcher of the program: started in its own folder, with its icon.
std::string launcher_entry(std::string_view name, std::string_view executable,
                           std::string_view working_dir, std::optional<std::string_view> icon);

// The logon entry: the program with the given arguments and nothing else.
std::string autostart_entry(std::string_view name, std::string_view executable,
                            std::span<const std::string> arguments,
                            std::optional<std::string_view> icon);

// The handler of the URL schemes: the program gets the address as its one argument. It bears
// the name of the entry an installation puts in the system's folder (packaging/), which it
// then stands in for, so it carries that entry's category and window class as well.
std::string url_handler_entry(std::string_view name, std::string_view executable,
                              std::span<const std::string> schemes,
                              std::optional<std::string_view> icon,
                              std::optional<std::string_view> window_class = std::nullopt);

// "x-scheme-handler/<scheme>".
std::string scheme_mime_type(std::string_view scheme);

// Whether a logon entry starts the program: not when its [Desktop Entry] group says
// Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostart_entry_enabled(std::string_view text);

}  // namespace dorvexa::platform
