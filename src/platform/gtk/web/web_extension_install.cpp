/*
 * Copies the web-process extension library embedded in the program into a folder that only this
 * user can use, and returns that folder. put_web_extension_in_place takes each candidate base from
 * web_extension_bases in order and returns the first folder that install_web_extension accepts; if
 * none accepts, it joins their refusals into one error. install_web_extension opens the base, then
 * a subfolder named after the extension's digest, and checks the ownership and mode of each
 * through its open descriptor. It keeps a library already in that folder only if it is a regular
 * file owned by this user whose bytes match exactly. Otherwise replace_file writes a temporary
 * file and renames it over the library's name.
 */
#include "platform/gtk/web/web_extension_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fmt/format.h>

#include "base/fd.h"
#include "platform/gtk/web/web_context.h"

namespace dorvexa::platform::gtk {
namespace {

// Reads errno at the moment of the call, so each caller calls it straight after the system call
// that failed.
std::string errno_text() {
    return std::strerror(errno);
}

// Owned by this user, and `forbidden` mode bits clear.
Result<void> check_owned(int fd, const std::string& what, mode_t forbidden) {
    // fstat on the descriptor checks the very object that later *at calls use, not whatever the
    // path names later. Example: with forbidden S_IWGRP|S_IWOTH (022), mode 0755 gives 0 and
    // passes, while 0775 gives 020 and fails with "mode 775".
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(fmt::format("cannot inspect {}: {}", what, errno_text()));
    if (st.st_uid != ::geteuid())
        return fail(fmt::format("{} belongs to another user (uid {})", what, st.st_uid));
    if ((st.st_mode & forbidden) != 0)
        return fail(fmt::format("{} is open to other users (mode {:o})", what, st.st_mode & 07777));
    return {};
}

// The whole of a file already in place equals `bytes`.
bool holds_exactly(int fd, std::span<const std::uint8_t> bytes) {
    struct stat st{};
    // A size mismatch fails at once without reading anything.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != bytes.size())
        return false;
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // pread at an explicit offset reads in 64 KiB chunks and never moves the descriptor's
        // position. A zero read before the expected size is reached counts as a mismatch.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 ||
            std::memcmp(buffer.data(), bytes.data() + offset, static_cast<std::size_t>(got)) != 0)
            return false;
        offset += static_cast<std::size_t>(got);
    }
    return true;
}

// write may write only part of the buffer, so the loop resumes at the offset it reached. EINTR
// retries, and a zero-byte write counts as failure so the loop cannot spin.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, const std::string& what) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return fail(fmt::format("cannot write {}: {}", what, errno_text()));
        offset += static_cast<std::size_t>(wrote);
    }
    return {};
}

Result<void> replace_file(int folder, const std::filesystem::path& folder_path,
                          std::span<const std::uint8_t> bytes) {
    std::random_device random;
    // The name starts with a dot and ends in eight hex digits of randomness, e.g. 0x1a2b gives
    // ".libdorvexa-web-extension.so.00001a2b".
    const std::string temporary = fmt::format(".{}.{:08x}", kWebExtensionFile, random());
    const std::string what = (folder_path / temporary).string();
    // O_EXCL fails when the name already exists instead of reusing it, and O_NOFOLLOW refuses a
    // link at that name.
    Fd out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0700));
    if (!out.valid())
        return fail(fmt::format("cannot create {}: {}", what, errno_text()));
    Result<void> written = write_all(out.get(), bytes, what);
    // fsync runs before the rename, so the library's name only ever points at a file whose bytes
    // are complete.
    if (written && ::fsync(out.get()) != 0)
        written = fail(fmt::format("cannot write {}: {}", what, errno_text()));
    // renameat replaces any old file or link under the library's name in one step.
    if (written && ::renameat(folder, temporary.c_str(), folder, kWebExtensionFile) != 0)
        written = fail(fmt::format("cannot put {} in place: {}",
                                   (folder_path / kWebExtensionFile).string(), errno_text()));
    // On any failure the temporary file is removed, so failed attempts do not pile up.
    if (!written)
        ::unlinkat(folder, temporary.c_str(), 0);
    return written;
}

}  // namespace

Result<std::filesystem::path> install_web_extension(const std::filesystem::path& base,
                                                    const EmbeddedFile& extension) {
    if (extension.bytes.empty() || extension.digest.empty())
        return fail("this build carries no web-process extension");
    // A relative base would depend on the working directory.
    if (!base.is_absolute())
        return fail(fmt::format("the folder for the web-process extension is not absolute: {}",
                                base.string()));

    // Every later step works relative to this descriptor, not by path.
    Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base_fd.valid())
        return fail(fmt::format("cannot open {}: {}", base.string(), errno_text()));
    // Others may read the base, but group or other write access is refused.
    if (auto owned = check_owned(base_fd.get(), base.string(), S_IWGRP | S_IWOTH); !owned)
        return std::unexpected(owned.error());

    // One folder per digest, so libraries with different contents never share a folder.
    const std::string name = fmt::format("dorvexa-web-extension-{}", extension.digest);
    const std::filesystem::path folder_path = base / name;
    // EEXIST is accepted so a folder left by an earlier run is reused; the open and ownership
    // check below still apply to it.
    if (::mkdirat(base_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot create {}: {}", folder_path.string(), errno_text()));
    Fd folder(
        ::openat(base_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return fail(fmt::format("cannot open {}: {}", folder_path.string(), errno_text()));
    // Stricter than the base: no group or other access at all.
    if (auto owned = check_owned(folder.get(), folder_path.string(), S_IRWXG | S_IRWXO); !owned)
        return std::unexpected(owned.error());

    const std::string file_path = (folder_path / kWebExtensionFile).string();
    // O_NONBLOCK stops the open from hanging on something like a FIFO at that name; S_ISREG then
    // rejects it.
    Fd existing(
        ::openat(folder.get(), kWebExtensionFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (existing.valid()) {
        struct stat st{};
        // A file that fails any check falls through and is replaced.
        const bool usable = ::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                            check_owned(existing.get(), file_path, S_IWGRP | S_IWOTH) &&
                            holds_exactly(existing.get(), extension.bytes);
        if (usable)
            return folder_path;
    } else if (errno == ELOOP) {
        // A link where the library should be: never followed, replaced below.
    } else if (errno != ENOENT) {
        // Any error other than a missing file or a link stops here.
        return fail(fmt::format("cannot open {}: {}", file_path, errno_text()));
    }
    if (auto replaced = replace_file(folder.get(), folder_path, extension.bytes); !replaced)
        return std::unexpected(replaced.error());
    return folder_path;
}

// Order matters: the runtime folder is tried before the cache folder. Only absolute values are
// taken.
std::vector<std::filesystem::path> web_extension_bases() {
    std::vector<std::filesystem::path> bases;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        bases.emplace_back(runtime);
    std::filesystem::path cache;
    if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && *cache_home == '/')
        cache = cache_home;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        cache = std::filesystem::path(home) / ".cache";
    if (!cache.empty()) {
        // Created as the base-directory rules ask; an existing one is left as it is.
        std::error_code ignored;
        // create_directories returns true only when it created something, and only then is the
        // leaf set to 0700.
        if (std::filesystem::create_directories(cache, ignored))
            std::filesystem::permissions(cache, std::filesystem::perms::owner_all, ignored);
        bases.push_back(cache);
    }
    return bases;
}

Result<std::filesystem::path> put_web_extension_in_place() {
    const EmbeddedFile extension = embedded_web_extension();
    std::string refusals;
    for (const auto& base : web_extension_bases()) {
        auto folder = install_web_extension(base, extension);
        if (folder)
            return folder;
        // Each refusal is prefixed with "; ", so the final error reads "…took it; first; second".
        refusals += fmt::format("; {}", folder.error().message);
    }
    // refusals is empty only when there was no base at all.
    if (refusals.empty())
        return fail(
            "the web-process extension is missing: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor "
            "HOME is set");
    return fail(fmt::format(
        "the web-process extension is missing: no folder of this user took it{}", refusals));
}

}  // namespace dorvexa::platform::gtk
