/*
 * Writes files in three ways. write_whole_file goes through stdio and truncates any existing file.
 * create_file_exclusively creates a new file and refuses an existing one or a symbolic link at the
 * path. StreamedFile writes to a hidden temporary beside the target, and finish sets its mode,
 * syncs it and renames it over the target; a failure, or destruction before finish, removes the
 * temporary. replace_file_atomically runs that sequence for one buffer, and create_private_folders
 * creates missing folders with mode 0700.
 */
#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/fd.h"

namespace dorvexa {

Result<void> write_whole_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
    // fwrite is skipped for an empty buffer, so zero bytes count as fully written.
    const std::size_t written =
        bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // errno is saved before fclose, which may change it.
    const int write_errno = errno;
    if (written != bytes.size()) {
        std::fclose(file);
        return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(write_errno)));
    }
    // fclose flushes the stdio buffer, so a write failure may only surface here.
    if (std::fclose(file) != 0)
        return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
    return {};
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
    return write_whole_file(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
}

namespace {

std::string system_text(int error) {
    return std::strerror(error);
}

// Loops over partial writes and retries interrupted ones; a return of 0 is treated as a failure so
// the loop cannot spin.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<void> create_file_exclusively(const std::filesystem::path& path, std::string_view text,
                                     unsigned mode) {
    // O_EXCL makes an existing path an error and O_NOFOLLOW refuses a symbolic link as the last
    // component; the mode is reduced by the process umask.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode)));
    if (!fd)
        return fail(fmt::format("cannot create {}: {}", path.native(), system_text(errno)));
    const bool written =
        write_all(fd.get(), std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The write's errno is kept before close; when the write succeeded but close failed, close's
    // own errno is reported instead.
    const int error = errno;
    if (fd.close() != 0 || !written)
        return fail(fmt::format("cannot write {}: {}", path.native(),
                                system_text(written ? errno : error)));
    return {};
}

Result<StreamedFile> StreamedFile::create(const std::filesystem::path& path, unsigned mode) {
    struct stat st{};
    // lstat looks at the path itself, so a symbolic link is judged by its own owner, and the
    // rename in finish replaces the link, not its target. Only ENOENT means there is nothing to
    // replace.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail(fmt::format("cannot replace {}: it is not a file", path.native()));
        // Renaming over it would work for root, and in a folder without the sticky bit for
        // everyone; another user's file is theirs all the same.
        if (st.st_uid != ::geteuid())
            return fail(
                fmt::format("cannot replace {}: it belongs to another user", path.native()));
    } else if (errno != ENOENT) {
        return fail(fmt::format("cannot inspect {}: {}", path.native(), system_text(errno)));
    }

    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // The temporary sits in the target's folder, so the rename stays within one file system. For
    // example "a.txt" with no parent gives "./.a.txt.XXXXXX", whose X's mkostemp replaces.
    std::string temporary = (folder / ("." + path.filename().native() + ".XXXXXX")).native();
    // mkostemp creates the name exclusively, with 0600, and fails on anything already there.
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return fail(
            fmt::format("cannot create a file in {}: {}", folder.native(), system_text(errno)));
    return StreamedFile(path, temporary, std::move(fd), mode);
}

StreamedFile::StreamedFile(std::filesystem::path path, std::filesystem::path temporary, Fd fd,
                           unsigned mode)
    : m_path(std::move(path)),
      m_temporary(std::move(temporary)),
      m_fd(std::move(fd)),
      m_mode(mode) {}

StreamedFile::StreamedFile(StreamedFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_temporary(std::move(other.m_temporary)),
      m_fd(std::move(other.m_fd)),
      m_mode(other.m_mode) {
    // Clearing the moved-from name keeps its destructor from unlinking the temporary the new
    // object now owns.
    other.m_temporary.clear();
}

StreamedFile::~StreamedFile() {
    // Unless finish succeeded, the temporary is closed and removed.
    discard();
}

Result<void> StreamedFile::write(std::span<const std::uint8_t> bytes) {
    if (!m_fd)
        return fail(fmt::format("cannot write {}: the file is closed", m_path.native()));
    // On failure the temporary is removed at once, so nothing of a partial write can reach the
    // target.
    if (!write_all(m_fd.get(), bytes)) {
        const int error = errno;
        discard();
        return fail(fmt::format("cannot write {}: {}", m_path.native(), system_text(error)));
    }
    return {};
}

Result<void> StreamedFile::finish() {
    if (!m_fd)
        return fail(fmt::format("cannot write {}: the file is closed", m_path.native()));
    const auto give_up = [&](std::string_view what, int error) -> Result<void> {
        discard();
        return fail(fmt::format("cannot {} {}: {}", what, m_path.native(), system_text(error)));
    };
    // fchmod sets the final mode exactly, unaffected by the umask; until here the file had
    // mkostemp's 0600.
    if (::fchmod(m_fd.get(), static_cast<mode_t>(m_mode)) != 0)
        return give_up("set the mode of", errno);
    // On disk before the rename, so a crash or a full disk leaves the old file, never half.
    if (::fsync(m_fd.get()) != 0)
        return give_up("write", errno);
    // Close can report deferred write failures, so a close error also abandons the replacement.
    if (m_fd.close() != 0)
        return give_up("write", errno);
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        return give_up("replace", errno);
    // After the rename the temporary name no longer exists; clearing it keeps discard from
    // unlinking whatever takes that name later.
    m_temporary.clear();
    return {};
}

void StreamedFile::discard() {
    // Closes before unlinking; an empty name skips the unlink, so a second call removes nothing.
    m_fd.reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

Result<void> replace_file_atomically(const std::filesystem::path& path,
                                     std::span<const std::uint8_t> bytes, unsigned mode) {
    auto file = StreamedFile::create(path, mode);
    if (!file)
        return std::unexpected(file.error());
    // A failed write has already removed the temporary, and file's destructor covers any other
    // early return.
    if (auto written = file->write(bytes); !written)
        return written;
    return file->finish();
}

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text,
                                     unsigned mode) {
    return replace_file_atomically(
        path,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()),
        mode);
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty())
        return fail("no folder to create");
    std::filesystem::path partial;
    // Walks the path one element at a time, so "/a/b" tries "/", "/a" and "/a/b"; folders that
    // already exist (EEXIST) keep their current mode.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken bits away; nothing else may be added by it.
            if (::chmod(partial.c_str(), 0700) != 0)
                return fail(fmt::format("cannot close {} to other users: {}", partial.native(),
                                        system_text(errno)));
        } else if (errno != EEXIST) {
            return fail(fmt::format("cannot create {}: {}", partial.native(), system_text(errno)));
        }
    }
    struct stat st{};
    // stat follows links and checks that the whole path is a folder, since EEXIST also covers a
    // file already standing at the last name.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(fmt::format("cannot create {}: it is not a folder", folder.native()));
    return {};
}

}  // namespace dorvexa
