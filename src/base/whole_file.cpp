#include "base/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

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

StreamedFile::StreamedFile(std::filesystem::path path, std::FILE* file)
    : m_path(std::move(path)), m_file(file) {}

StreamedFile::StreamedFile(StreamedFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_file(std::exchange(other.m_file, nullptr)) {}

StreamedFile::~StreamedFile() {
    discard();
}

Result<StreamedFile> StreamedFile::create(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
    return StreamedFile(path, file);
}

Result<void> StreamedFile::write(std::span<const std::uint8_t> bytes) {
    if (!m_file)
        return fail(fmt::format("cannot write {}: the file is closed", m_path.string()));
    if (bytes.empty())
        return {};
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        const int write_errno = errno;
        discard();
        return fail(
            fmt::format("cannot write {}: {}", m_path.string(), std::strerror(write_errno)));
    }
    return {};
}

Result<void> StreamedFile::finish() {
    if (!m_file)
        return fail(fmt::format("cannot write {}: the file is closed", m_path.string()));
    std::FILE* file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0) {
        const int close_errno = errno;
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        return fail(
            fmt::format("cannot write {}: {}", m_path.string(), std::strerror(close_errno)));
    }
    return {};
}

void StreamedFile::discard() {
    if (!m_file)
        return;
    std::fclose(std::exchange(m_file, nullptr));
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

}  // namespace dorvexa
