#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// One embedded file: its path (with the leading "/") and its bytes as one Brotli stream.
struct AssetEntry {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
};

// The embedded files, fixed when the program is built. Lookup is by exact path through a
// perfect hash over the keys, computed at build time.
class AssetTable {
  public:
    // `slots` is the hash table made by the generator: an entry per slot, a slot whose path
    // is empty holds nothing. `seed` is the hash seed the generator found.
    constexpr AssetTable(std::span<const AssetEntry> slots, std::uint32_t seed)
        : m_slots(slots), m_seed(seed) {}

    // The entry whose path is exactly `path`, or null.
    const AssetEntry* find(std::string_view path) const;
    // The decompressed bytes of the entry at `path`, or nothing when no entry has that path.
    // A stream that does not decode is an error.
    std::optional<Result<std::vector<std::uint8_t>>> read(std::string_view path) const;
    // The number of entries (slots that hold a file).
    std::size_t size() const;

    // The hash the generator uses too (FNV-1a, 32 bits, with the seed's four bytes mixed in
    // first, lowest byte first). Defined here so that the build-time generator and the
    // program cannot disagree about it.
    static constexpr std::uint32_t hash(std::string_view path, std::uint32_t seed) {
        constexpr std::uint32_t kOffsetBasis = 2166136261u;
        constexpr std::uint32_t kPrime = 16777619u;
        std::uint32_t h = kOffsetBasis;
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (seed >> shift) & 0xFFu;
            h *= kPrime;
        }
        for (char c : path) {
            h ^= static_cast<std::uint8_t>(c);
            h *= kPrime;
        }
        return h;
    }

    // The slot a path falls into in a table of `slot_count` slots (not 0). The high half is
    // folded into the low one first: FNV-1a's low bits depend only on the low bits of its
    // input bytes, so a small table would otherwise see few distinct seeds.
    static constexpr std::size_t slot_of(std::string_view path, std::uint32_t seed,
                                         std::size_t slot_count) {
        const std::uint32_t h = hash(path, seed);
        return (h ^ (h >> 16)) % slot_count;
    }

  private:
    std::span<const AssetEntry> m_slots;
    std::uint32_t m_seed;
};

// MIME type for an asset path by its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace dorvexa
