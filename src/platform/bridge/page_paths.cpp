/*
 * Slash-separated path helpers that work on text alone. segments_of splits a path and drops empty
 * segments. normalize_path resolves "." and ".." over those segments and is reused by join_paths
 * and resolve_paths. dirname_of, extname_of and basename_of look at the last segment.
 * base_directory_name maps a 1-based number onto a fixed list of names.
 */
#include "platform/bridge/page_paths.h"

#include <array>
#include <vector>

namespace dorvexa::platform {
namespace {

std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // Empty segments from repeated, leading or trailing slashes are skipped: "a//b/" gives ["a",
    // "b"].
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string_view last_segment(std::string_view path) {
    // Trailing slashes go, but "/" stays itself and yields an empty name; "a/b/" gives "b".
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    if (path == "/")
        return {};
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

constexpr std::array<std::string_view, 23> kBaseDirectories = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};

}  // namespace

std::string normalize_path(std::string_view path) {
    if (path.empty())
        return ".";
    const bool absolute = path.starts_with('/');
    const bool trailing = path.size() > 1 && path.ends_with('/');
    std::vector<std::string_view> kept;
    for (std::string_view segment : segments_of(path)) {
        if (segment == ".")
            continue;
        if (segment == "..") {
            // ".." cancels the previous non-".." segment; at an absolute root it is dropped, and
            // in a relative path it is kept. "/../a" gives "/a", and "../a/.." gives "..".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    // Everything cancelled gives ".", or "./" when the input ended in a slash, as "a/../" does.
    if (out.empty())
        return trailing ? "./" : ".";
    if (trailing && out != "/")
        out += '/';
    return out;
}

std::string join_paths(std::span<const std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        // Empty parts add no slash; if every part is empty, the normalized result is ".".
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize_path(joined);
}

std::string resolve_paths(std::span<const std::string> parts, std::string_view cwd) {
    std::string resolved;
    // Walks from the last part backwards and stops once the text is absolute: ["/a", "b", "/c",
    // "d"] gives "/c/d".
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute_path(resolved); ++it) {
        if (it->empty())
            continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
    }
    // cwd is prepended only when no part made the path absolute.
    if (!is_absolute_path(resolved))
        resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
    std::string out = normalize_path(resolved);
    // Unlike normalize_path, the result keeps no trailing slash except for "/" itself.
    if (out.size() > 1 && out.ends_with('/'))
        out.pop_back();
    return out;
}

std::string dirname_of(std::string_view path) {
    if (path.empty())
        return ".";
    const bool absolute = path.starts_with('/');
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    std::string_view head = path.substr(0, slash);
    while (head.size() > 1 && head.ends_with('/'))
        head.remove_suffix(1);
    // "/a" and "//a" leave an empty or single-slash head and give "/".
    if (head.empty())
        return absolute ? "/" : ".";
    return std::string(head);
}

std::string extname_of(std::string_view path) {
    const std::string_view name = last_segment(path);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension, so ".bashrc" gives "". ".." has its
    // last dot at 1 and is excluded by name. "a.b.c" gives ".c".
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return "";
    return std::string(name.substr(dot));
}

std::string basename_of(std::string_view path, std::optional<std::string_view> ext) {
    std::string_view name = last_segment(path);
    // The suffix goes only when the name is longer than it: "a.txt" with ".txt" gives "a", but
    // ".txt" stays.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
        name.remove_suffix(ext->size());
    return std::string(name);
}

bool is_absolute_path(std::string_view path) {
    return path.starts_with('/');
}

std::optional<std::string_view> base_directory_name(long long number) {
    // Numbers are 1-based: 1 gives "Audio", and 0, negative numbers and numbers past 23 give
    // nullopt.
    if (number < 1 || number > static_cast<long long>(kBaseDirectories.size()))
        return std::nullopt;
    return kBaseDirectories[static_cast<std::size_t>(number - 1)];
}

}  // namespace dorvexa::platform
