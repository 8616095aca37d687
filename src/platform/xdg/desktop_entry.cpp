/*
 * Writes freedesktop desktop entry text in two escaping layers. Each Exec argument is first quoted
 * for the Exec grammar, then every value is escaped as a key-file string. desktop_entry_text turns
 * a DesktopEntry into the file, and launcher_entry, autostart_entry and url_handler_entry each
 * fill a DesktopEntry for their case. autostart_entry_enabled reads such a file back for the two
 * keys that switch autostart off.
 */
#include "platform/xdg/desktop_entry.h"

#include <fmt/format.h>

#include "platform/xdg/key_file_text.h"

namespace dorvexa::platform {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
    // Form feed and vertical tab too: a key-file reader takes them for white space and drops
    // them at the start of the value.
    constexpr std::string_view kReserved = " \t\n\r\f\v\"'\\><~|&;$*?#()`";
    // The bare form is used only for a non-empty argument with no reserved character, and "%" is
    // still doubled there. Example: "/opt/app" stays as it is, and "50%" becomes "50%%".
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
        std::string bare;
        for (const char c : argument) {
            if (c == '%')
                bare.push_back('%');
            bare.push_back(c);
        }
        return bare;
    }
    // The quoted form covers the empty argument too, which becomes a pair of double quotes.
    // Example: "my app" comes out wrapped in double quotes.
    std::string out;
    out.reserve(argument.size() + 2);
    out.push_back('"');
    for (const char c : argument) {
        // Only these four are backslash-escaped inside the quotes. A single quote or white space
        // needs nothing more than the enclosing double quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out.push_back('\\');
        if (c == '%')
            out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string escape_string_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Only a space at the very start becomes \s, since a reader drops leading white
                // space of a value. Later spaces, including the separators between arguments, stay
                // plain.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string exec_value(std::span<const std::string> arguments,
                       std::optional<std::string_view> field_code) {
    std::string line;
    // Arguments are joined by single spaces, and string escaping runs once over the whole line.
    // Example: a$b is quoted to "a\$b", and the escaping then writes that backslash twice.
    for (const auto& argument : arguments) {
        if (!line.empty())
            line.push_back(' ');
        line += quote_exec_argument(argument);
    }
    // The field code is appended as given, never quoted, so "%u" stays a field code and is not
    // doubled to "%%u".
    if (field_code) {
        if (!line.empty())
            line.push_back(' ');
        line += *field_code;
    }
    return escape_string_value(line);
}

std::string desktop_entry_text(const DesktopEntry& entry) {
    // Keys come in a fixed order. Name and Exec are always written; the optional keys only when
    // set.
    std::string text =
        fmt::format("{}\nType=Application\nVersion=1.0\nName={}\nExec={}\n", kGroup,
                    escape_string_value(entry.name), exec_value(entry.exec, entry.exec_field_code));
    if (entry.working_dir)
        text += fmt::format("Path={}\n", escape_string_value(*entry.working_dir));
    if (entry.icon)
        text += fmt::format("Icon={}\n", escape_string_value(*entry.icon));
    text += "Terminal=false\n";
    // A list value: ";" separates, so one inside an item is escaped.
    auto list = [&text](std::string_view key, const std::vector<std::string>& items) {
        // An empty list writes no key at all rather than an empty value.
        if (items.empty())
            return;
        text += fmt::format("{}=", key);
        for (const auto& item : items) {
            // Each item is string-escaped first, then its ";" is escaped, and every item ends in
            // ";". Example: {"a;b","c"} gives "a\;b;c;".
            for (const char c : escape_string_value(item)) {
                if (c == ';')
                    text.push_back('\\');
                text.push_back(c);
            }
            text.push_back(';');
        }
        text.push_back('\n');
    };
    list("MimeType", entry.mime_types);
    list("Categories", entry.categories);
    if (entry.startup_wm_class)
        text += fmt::format("StartupWMClass={}\n", escape_string_value(*entry.startup_wm_class));
    if (entry.no_display)
        text += "NoDisplay=true\n";
    return text;
}

std::string launcher_entry(std::string_view name, std::string_view executable,
                           std::string_view working_dir, std::optional<std::string_view> icon) {
    DesktopEntry entry;
    entry.name = name;
    entry.exec = {std::string(executable)};
    // The working folder is always set here, so a launcher always carries a Path= line.
    entry.working_dir = std::string(working_dir);
    if (icon)
        entry.icon = std::string(*icon);
    return desktop_entry_text(entry);
}

std::string autostart_entry(std::string_view name, std::string_view executable,
                            std::span<const std::string> arguments,
                            std::optional<std::string_view> icon) {
    DesktopEntry entry;
    entry.name = name;
    entry.exec = {std::string(executable)};
    // The arguments follow the executable in the given order. No Path or field code is written.
    entry.exec.insert(entry.exec.end(), arguments.begin(), arguments.end());
    if (icon)
        entry.icon = std::string(*icon);
    return desktop_entry_text(entry);
}

std::string url_handler_entry(std::string_view name, std::string_view executable,
                              std::span<const std::string> schemes,
                              std::optional<std::string_view> icon,
                              std::optional<std::string_view> window_class) {
    DesktopEntry entry;
    entry.name = name;
    entry.exec = {std::string(executable)};
    // With "%u" the launcher passes one URL as the last argument, after the quoted executable.
    entry.exec_field_code = "%u";
    if (icon)
        entry.icon = std::string(*icon);
    for (const auto& scheme : schemes)
        entry.mime_types.push_back(scheme_mime_type(scheme));
    entry.categories = {"Education"};
    if (window_class)
        entry.startup_wm_class = std::string(*window_class);
    return desktop_entry_text(entry);
}

std::string scheme_mime_type(std::string_view scheme) {
    return fmt::format("x-scheme-handler/{}", scheme);
}

bool autostart_entry_enabled(std::string_view text) {
    bool in_group = false;
    // The result starts as enabled, and each "&&" keeps it false once it is false. Example:
    // Hidden=true followed by Hidden=false still gives false.
    bool enabled = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim_blanks(text.substr(0, end));
        // A last line without a line break is still read, and the loop then ends on the empty
        // remainder.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Any header resets the group state, so keys under other groups are ignored.
            in_group = line == kGroup;
            continue;
        }
        const auto eq = line.find('=');
        if (!in_group || eq == std::string_view::npos)
            continue;
        const std::string_view key = trim_blanks(line.substr(0, eq));
        const std::string_view value = trim_blanks(line.substr(eq + 1));
        // Values are compared exactly, so "True" or "FALSE" do not switch the entry off.
        if (key == "Hidden")
            enabled = enabled && value != "true";
        if (key == "X-GNOME-Autostart-enabled")
            enabled = enabled && value != "false";
    }
    return enabled;
}

}  // namespace dorvexa::platform
