#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// A zip archive read from a buffer in memory. The buffer must outlive the archive.
class ZipArchive {
  public:
    static Result<ZipArchive> open(std::span<const std::uint8_t> data);
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

    std::uint64_t entry_count() const;
    // The entry's name as stored, folders included ("bin/Tool.EXE"), as UTF-8.
    Result<std::string> entry_name(std::uint64_t index) const;
    // The entry's Unix mode (file type and permission bits) when a Unix tool made it;
    // nothing for entries from other systems.
    Result<std::optional<std::uint32_t>> entry_unix_mode(std::uint64_t index) const;
    // The entry's bytes, decompressed and checked against their CRC. An entry whose stated
    // size is over `max_bytes` is refused before it is inflated, and one that inflates past it
    // (its stated size a lie) is stopped there.
    Result<std::vector<std::uint8_t>> read_entry(std::uint64_t index,
                                                 std::uint64_t max_bytes) const;
    // The same bytes, under the same limit, handed to `sink` piece by piece as they are
    // decompressed, for entries too large to hold whole. The CRC is checked only after the
    // last piece, so a sink must treat what it got as unconfirmed until this returns success.
    // A sink's error ends the read and is returned as it is.
    Result<void> read_entry_to(
        std::uint64_t index, std::uint64_t max_bytes,
        const std::function<Result<void>(std::span<const std::uint8_t>)>& sink) const;

  private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dorvexa
