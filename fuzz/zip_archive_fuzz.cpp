// The zip reader. An even first byte hands the rest to the reader as an archive, which it
// must read or refuse entry by entry. An odd one makes an archive of NUL-separated pieces
// (name, contents, name, contents...) with libzip's writer, stored or deflated, which must
// read back entry for entry.

#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "base/utf8_text.h"
#include "base/zip_archive.h"
#include "fuzz_support.h"

using namespace dorvexa;

namespace {

// Far above what the written archives below hold; an entry that states or inflates to more is
// refused, and what is read never passes it.
constexpr std::uint64_t kEntryCap = 1 << 20;

void read_any(std::span<const std::uint8_t> bytes) {
    auto archive = ZipArchive::open(bytes);
    if (!archive)
        return;
    for (std::uint64_t i = 0; i < archive->entry_count() && i < 64; ++i) {
        (void)archive->entry_name(i);
        if (auto entry = archive->read_entry(i, kEntryCap))
            FUZZ_REQUIRE(entry->size() <= kEntryCap);
    }
    FUZZ_REQUIRE(!archive->entry_name(archive->entry_count()));
    FUZZ_REQUIRE(!archive->read_entry(archive->entry_count(), kEntryCap));
}

// The archive libzip writes for the entries, less those it refuses (listed in `skipped`).
std::vector<std::uint8_t> written(const std::map<std::string, std::string>& entries, bool deflate,
                                  std::vector<std::string>& skipped) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    FUZZ_REQUIRE(target != nullptr);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    FUZZ_REQUIRE(archive != nullptr);
    for (const auto& [name, contents] : entries) {
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The writer refuses some names (control characters); the reader never sees them.
            zip_source_free(source);
            skipped.push_back(name);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    FUZZ_REQUIRE(zip_close(archive) == 0);
    std::vector<std::uint8_t> bytes;
    // libzip writes no file at all for an archive without entries.
    if (zip_source_open(target) != 0) {
        FUZZ_REQUIRE(entries.size() == skipped.size());
        zip_source_free(target);
        zip_error_fini(&error);
        return bytes;
    }
    std::uint8_t buffer[4096];
    zip_int64_t n;
    while ((n = zip_source_read(target, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        read_any({data + 1, size - 1});
        return 0;
    }
    const auto pieces = fuzz::split(fuzz::as_text(data + 1, size - 1), '\0');
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
        if (!pieces[i].empty() && validate_utf8(pieces[i]))
            entries.emplace(pieces[i], pieces[i + 1]);
    std::vector<std::string> skipped;
    auto bytes = written(entries, (data[0] & 2) != 0, skipped);
    for (const auto& name : skipped)
        entries.erase(name);
    if (entries.empty())
        return 0;
    auto archive = ZipArchive::open(bytes);
    FUZZ_REQUIRE(archive.has_value());
    FUZZ_REQUIRE(archive->entry_count() == entries.size());
    std::map<std::string, std::string> read;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto name = archive->entry_name(i);
        auto contents = archive->read_entry(i, kEntryCap);
        FUZZ_REQUIRE(name.has_value() && contents.has_value());
        read.emplace(*name, std::string(contents->begin(), contents->end()));
    }
    FUZZ_REQUIRE(read == entries);
    return 0;
}
