#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace dorvexa {

// Creates or replaces the file with the bytes, written in one go and closed; the error
// carries the system's text.
Result<void> write_whole_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes);
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text);

// Creates a new file with the bytes; fails when anything, a link included, has the name.
Result<void> create_file_exclusively(const std::filesystem::path& path, std::string_view text,
                                     unsigned mode);

// Replaces the file with the bytes for folders that others can write to as well: a new file
// is made beside it (created exclusively, so never through a link), written, flushed and
// renamed over it, so that a reader finds the old content or the new one and a symbolic link
// planted under the name is replaced, never followed. A name held by another user's file or
// link, or by anything but a file or a link, is left alone and is an error. The new file gets
// `mode` whatever the umask.
Result<void> replace_file_atomically(const std::filesystem::path& path,
                                     std::span<const std::uint8_t> bytes, unsigned mode);
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text,
                                     unsigned mode);

// Creates the folder and those above it that are missing, each closed to other users (0700
// whatever the umask). Folders that exist already are left as they are.
Result<void> create_private_folders(const std::filesystem::path& folder);

}  // namespace dorvexa
