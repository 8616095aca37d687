#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/fd.h"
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

// A file replaced by contents written piece by piece, for contents too large to hold in memory
// a second time, with the guarantees of replace_file_atomically: the pieces go to a new file
// beside it (made exclusively), and only `finish` gives it its mode, flushes it and renames it
// over the name. A writer given up before that (destroyed unfinished, or after a failed write)
// removes what it wrote and leaves the name as it was.
class StreamedFile {
  public:
    static Result<StreamedFile> create(const std::filesystem::path& path, unsigned mode);
    ~StreamedFile();
    StreamedFile(StreamedFile&& other) noexcept;
    StreamedFile& operator=(StreamedFile&&) = delete;

    Result<void> write(std::span<const std::uint8_t> bytes);
    // Puts the file in place; the error carries the system's text.
    Result<void> finish();

  private:
    StreamedFile(std::filesystem::path path, std::filesystem::path temporary, Fd fd, unsigned mode);
    void discard();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    Fd m_fd;
    unsigned m_mode = 0600;
};

}  // namespace dorvexa
