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

}  // namespace dorvexa
