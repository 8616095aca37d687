/*
 * Edits and reads the [Default Applications] group of a mimeapps.list as plain lines and leaves
 * every other line untouched. Both functions split the text into lines, take the last header seen
 * to decide whether a line is inside that group, and match keys after trimming blanks.
 */
#include "platform/xdg/mimeapps_list.h"

#include <vector>

#include <fmt/format.h>

#include "platform/xdg/key_file_text.h"

namespace dorvexa::platform {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

// A trailing line break adds no empty last line, and empty text gives no lines. Example: "a\nb\n"
// gives {"a", "b"}.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_group_header(std::string_view line) {
    // A header is any line whose first non-blank character is "[", whether it is well formed or
    // not.
    line = trim_blanks(line);
    return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line, or "" for any other line.
std::string_view key_of(std::string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#')
        return {};
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return {};
    return trim_blanks(line.substr(0, eq));
}

}  // namespace

std::string with_default_application(std::string_view text, std::string_view mime_type,
                                     std::string_view desktop_id) {
    const std::string entry = fmt::format("{}={}", mime_type, desktop_id);
    std::vector<std::string> out;
    bool in_group = false;
    bool group_seen = false;
    bool written = false;
    std::size_t insert_at = 0;  // after the group's last key line
    for (const std::string_view line : split_lines(text)) {
        if (is_group_header(line)) {
            in_group = trim_blanks(line) == kDefaultGroup;
            if (in_group) {
                group_seen = true;
                // Pointing just past the header lets an empty group get its entry directly below
                // it. When the group appears more than once, the last occurrence wins.
                insert_at = out.size() + 1;
            }
            out.emplace_back(line);
            continue;
        }
        // The first matching line in the group is replaced in place, so the entry keeps its
        // position.
        if (in_group && key_of(line) == mime_type) {
            if (!written)
                out.push_back(entry);
            written = true;  // a duplicate line of the type is dropped
            continue;
        }
        out.emplace_back(line);
        // Blank lines do not move insert_at. Example: with "a=x", a blank line and then [Other],
        // the new entry lands after "a=x" and before the blank line.
        if (in_group && !trim_blanks(line).empty())
            insert_at = out.size();
    }
    if (!written) {
        if (group_seen) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
        } else {
            // A blank line is added before the new group unless the text already ends with one or
            // is empty.
            if (!out.empty() && !trim_blanks(out.back()).empty())
                out.emplace_back();
            out.emplace_back(kDefaultGroup);
            out.push_back(entry);
        }
    }
    // Every line is written with "\n", so the result always ends in a line break. Empty input
    // gives "[Default Applications]\n<type>=<id>\n".
    std::string result;
    for (const auto& line : out) {
        result += line;
        result.push_back('\n');
    }
    return result;
}

std::string default_application(std::string_view text, std::string_view mime_type) {
    bool in_group = false;
    for (const std::string_view line : split_lines(text)) {
        if (is_group_header(line)) {
            in_group = trim_blanks(line) == kDefaultGroup;
            continue;
        }
        if (!in_group || key_of(line) != mime_type)
            continue;
        // key_of found a key, so "=" is present. Only the first matching line counts, cut at its
        // first ";". Example: "a.desktop;b.desktop;" gives "a.desktop".
        std::string_view value = trim_blanks(line.substr(line.find('=') + 1));
        return std::string(value.substr(0, value.find(';')));
    }
    return {};
}

}  // namespace dorvexa::platform
