#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorvexa::platform {

// The path operations pages call, on POSIX paths written as text, lexically: nothing here
// looks at the file system. They follow the usual script conventions: "." for an empty
// result, a trailing "/" kept by normalize and join, extensions with their dot.

// Collapses repeated "/", removes "." segments and resolves ".." against the segment before
// it; ".." above the root of an absolute path is dropped, above a relative one kept.
std::string normalize_path(std::string_view path);

// The non-empty parts joined with "/", then normalised.
std::string join_paths(std::span<const std::string> parts);

// From the right, parts are prepended until the result is absolute; `cwd` comes first when
// none is. Normalised, without a trailing "/" (but for the root itself).
std::string resolve_paths(std::span<const std::string> parts, std::string_view cwd);

// Everything before the last segment ("/a/b/" -> "/a", "a" -> ".", "/" -> "/").
std::string dirname_of(std::string_view path);

// The last segment's extension from its last "." ("a/b.tar.gz" -> ".gz"); empty when the
// segment has no "." but a leading one (".profile" -> "").
std::string extname_of(std::string_view path);

// The last segment, trailing "/" ignored; `ext` is cut off its end when it matches and is
// not the whole segment.
std::string basename_of(std::string_view path, std::optional<std::string_view> ext = std::nullopt);

bool is_absolute_path(std::string_view path);

// The folders pages name by number (the script's BaseDirectory, 1 to 23), by name
// ("Audio", "Cache", ..., "Template"); nothing for another number.
std::optional<std::string_view> base_directory_name(long long number);

}  // namespace dorvexa::platform
