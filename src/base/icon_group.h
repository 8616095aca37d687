#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace dorvexa {

// One image of an icon file's directory (ICONDIRENTRY), sizes already resolved (a stored 0
// means 256).
struct IconDirectoryEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t bytes = 0;
    std::uint32_t offset = 0;
};

// The directory of an icon file (.ico): every entry, each checked to lie inside the file.
Result<std::vector<IconDirectoryEntry>> parse_icon_directory(std::span<const std::uint8_t> ico);

// The index of the image Windows loads from an icon group for `width` x `height`: an image of
// exactly that size, else the smallest one larger in both directions, else the largest; among
// equal sizes the deepest colour, then the first. `entries` must not be empty.
std::size_t choose_icon_image(std::span<const IconDirectoryEntry> entries, std::uint32_t width,
                              std::uint32_t height);

// An icon's two bitmaps as a 32-bit, top-down GetDIBits read gives them, `width` x `height`
// pixels of 4 bytes each:
// - colour: blue, green, red, alpha;
// - mask: the 1-bit AND mask, a pixel 0,0,0,0 where its bit is 0 and 0xFF,0xFF,0xFF,0 where it
//   is 1 (the monochrome bitmap's black and white).
struct IconBitmaps {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> color;
    std::vector<std::uint8_t> mask;
};

// The largest width or height an icon is loaded at.
inline constexpr std::uint32_t kMaxIconSize = 4096;

// Loads an icon from the bytes of an icon file as LoadImage does for an icon group: picks the
// image by choose_icon_image and scales it to `width` x `height` (nearest neighbour). Only
// 32-bit bitmap (DIB) images decode; a PNG-compressed image, a monochrome image (which has no
// colour bitmap) or another colour depth is an error.
Result<IconBitmaps> load_icon_bitmaps(std::span<const std::uint8_t> ico, std::uint32_t width,
                                      std::uint32_t height);

}  // namespace dorvexa
