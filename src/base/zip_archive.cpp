/*
 * Reads a zip archive held in memory through libzip, never copying the buffer. `open` wraps the
 * caller's bytes in a buffer source and opens it read-only with consistency checks. `Impl` then
 * owns the `zip_t`, which also owns the source. Every entry is addressed by index. `read_entry`
 * only gathers the pieces that `read_entry_to` streams, so both keep one size limit and one error
 * path. Each error carries libzip's own text, prefixed with the entry index where there is one.
 */
#include "base/zip_archive.h"

#include <zip.h>

#include <fmt/format.h>

namespace dorvexa {
namespace {

// The text is copied out here because it lives in `error`, which the caller finalises right after.
std::string error_text(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string archive_error(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

}  // namespace

// `zip_discard` closes without writing anything back, which fits an archive that was opened
// read-only.
struct ZipArchive::Impl {
    zip_t* archive = nullptr;
    ~Impl() {
        if (archive)
            zip_discard(archive);
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> data) {
    // libzip reads no bytes as an empty archive; a package of no bytes is no archive.
    if (data.empty())
        return fail("not a zip archive: no data");
    zip_error_t error;
    zip_error_init(&error);
    // A free flag of 0 tells libzip not to free `data`, so the caller's buffer must outlive the
    // archive.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    // On failure libzip has not taken the source, so it is freed here. On success the archive owns
    // it and it must not be freed.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return fail(text);
    }
    zip_error_fini(&error);
    auto impl = std::make_unique<Impl>();
    impl->archive = archive;
    return ZipArchive(std::move(impl));
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(m_impl->archive, 0);
    // A negative count means libzip reported an error, and it is answered as an archive of zero
    // entries.
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<std::string> ZipArchive::entry_name(std::uint64_t index) const {
    // `ZIP_FL_ENC_GUESS` lets libzip detect the name's encoding and hand back UTF-8.
    const char* name = zip_get_name(m_impl->archive, index, ZIP_FL_ENC_GUESS);
    if (!name)
        return fail(fmt::format("zip entry {}: {}", index, archive_error(m_impl->archive)));
    return std::string(name);
}

Result<std::optional<std::uint32_t>> ZipArchive::entry_unix_mode(std::uint64_t index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_impl->archive, index, 0, &system, &attributes) != 0)
        return fail(fmt::format("zip entry {}: {}", index, archive_error(m_impl->archive)));
    // Only Unix-made entries keep the mode in the high 16 bits. For example, attributes 0x81ED0000
    // give 0x81ED, which is octal 100755: a regular file with permissions 755.
    if (system != ZIP_OPSYS_UNIX)
        return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(attributes >> 16);
}

Result<std::vector<std::uint8_t>> ZipArchive::read_entry(std::uint64_t index,
                                                         std::uint64_t max_bytes) const {
    std::vector<std::uint8_t> bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Reserving is only a hint, taken when the stated size is known and within the limit. A failed
    // stat is reported by `read_entry_to` itself.
    if (zip_stat_index(m_impl->archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size <= max_bytes)
        bytes.reserve(static_cast<std::size_t>(stat.size));
    auto read =
        read_entry_to(index, max_bytes, [&](std::span<const std::uint8_t> piece) -> Result<void> {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return {};
        });
    if (!read)
        return std::unexpected(read.error());
    return bytes;
}

Result<void> ZipArchive::read_entry_to(
    std::uint64_t index, std::uint64_t max_bytes,
    const std::function<Result<void>(std::span<const std::uint8_t>)>& sink) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_impl->archive, index, 0, &stat) != 0)
        return fail(fmt::format("zip entry {}: {}", index, archive_error(m_impl->archive)));
    // A stated size over the limit is refused before anything is inflated. An unknown size passes
    // on to the running check in the loop.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > max_bytes)
        return fail(fmt::format("zip entry {}: its size of {} bytes is over the limit of {} bytes",
                                index, static_cast<std::uint64_t>(stat.size), max_bytes));
    zip_file_t* file = zip_fopen_index(m_impl->archive, index, 0);
    if (!file)
        return fail(fmt::format("zip entry {}: {}", index, archive_error(m_impl->archive)));
    // One 256 KiB buffer is reused for every piece, so a sink must copy what it keeps before
    // returning.
    std::vector<std::uint8_t> buffer(256 * 1024);
    std::uint64_t total = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            // The error text is copied before `zip_fclose` frees the file and the error inside it.
            std::string text = zip_error_strerror(zip_file_get_error(file));
            zip_fclose(file);
            return fail(fmt::format("zip entry {}: {}", index, text));
        }
        if (n == 0)
            break;
        // A stated size that lies is stopped here, before the sink takes more than the limit.
        if (static_cast<std::uint64_t>(n) > max_bytes - total) {
            zip_fclose(file);
            return fail(fmt::format("zip entry {}: it inflates to more than the limit of {} bytes",
                                    index, max_bytes));
        }
        total += static_cast<std::uint64_t>(n);
        if (auto taken =
                sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
            !taken) {
            zip_fclose(file);
            return taken;
        }
    }
    // The close result is the last place a read error can surface, so success is reported only
    // after it returns 0.
    if (const int code = zip_fclose(file); code != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(fmt::format("zip entry {}: {}", index, text));
    }
    return {};
}

}  // namespace dorvexa
