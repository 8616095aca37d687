#include "base/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace dorvexa {

Result<void> write_whole_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
    const std::size_t written =
        bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    const int write_errno = errno;
    if (written != bytes.size()) {
        std::fclose(file);
        return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(write_errno)));
    }
    if (std::fclose(file) != 0)
        return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    return {};
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
    return write_whole_file(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
}

}  // namespace dorvexa
