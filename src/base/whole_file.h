#pragma once

#include <cstdint>
#include <cstdio>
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

// A file created or replaced and written piece by piece, for contents too large to hold in
// memory a second time. Until `finish` succeeds the file is incomplete: a writer given up
// before that (destroyed unfinished, or after a failed write) removes what it wrote.
class StreamedFile {
  public:
    static Result<StreamedFile> create(const std::filesystem::path& path);
    ~StreamedFile();
    StreamedFile(StreamedFile&& other) noexcept;
    StreamedFile& operator=(StreamedFile&&) = delete;

    Result<void> write(std::span<const std::uint8_t> bytes);
    // Closes the file; the error carries the system's text.
    Result<void> finish();

  private:
    StreamedFile(std::filesystem::path path, std::FILE* file);
    void discard();

    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
};

}  // namespace dorvexa
