/*
 * Reads the image directory of an .ico file, picks the image that best fits a requested size, and
 * decodes that one image into top-down BGRA colour and expanded mask pixels, scaled by nearest
 * neighbour. load_icon_bitmaps drives the path: it checks the requested size, calls
 * parse_icon_directory, which bounds every entry inside the file, ranks the entries with
 * choose_icon_image, decodes the chosen byte range with decode_dib and scales both bitmaps with
 * scale_nearest. Every multi-byte field is little-endian.
 */
#include "base/icon_group.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <tuple>

namespace dorvexa {

namespace {

// Byte sizes of the ICONDIR header (reserved, type and count, 16 bits each) and of each
// ICONDIRENTRY, and the smallest BITMAPINFOHEADER an image may have.
constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconDirEntrySize = 16;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;

// No bounds check here: each caller first makes sure the span holds `at` plus 2 or 4 bytes.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint64_t area(const IconDirectoryEntry& e) {
    return static_cast<std::uint64_t>(e.width) * e.height;
}

// An image decoded at its own size, before scaling.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> color;  // BGRA, top-down
    std::vector<std::uint8_t> mask;   // as in IconBitmaps, top-down
};

// Decodes one uncompressed 32-bit DIB as icons store it: header, bottom-up BGRA rows, then the
// 1-bit AND mask rows. Every other form is refused with its own message.
Result<DecodedImage> decode_dib(std::span<const std::uint8_t> image) {
    static constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                                  0x0D, 0x0A, 0x1A, 0x0A};
    if (image.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
        return fail("PNG-compressed icon image (only bitmaps are decoded)");
    }
    if (image.size() < kBitmapInfoHeaderSize) {
        return fail("icon image shorter than its bitmap header");
    }
    const std::uint32_t header_size = le32(image, 0);
    const auto width = static_cast<std::int32_t>(le32(image, 4));
    const auto stored_height = static_cast<std::int32_t>(le32(image, 8));
    const std::uint16_t planes = le16(image, 12);
    const std::uint16_t bit_count = le16(image, 14);
    const std::uint32_t compression = le32(image, 16);

    // Bounding the header by the image size also keeps `image.size() - header_size` below from
    // underflowing.
    if (header_size < kBitmapInfoHeaderSize || header_size > image.size()) {
        return fail(fmt::format("icon image with a bitmap header of {} bytes", header_size));
    }
    // The stored height covers the colour image and the AND mask below it; icons are
    // always stored bottom-up.
    if (width <= 0 || stored_height <= 0 || stored_height % 2 != 0 ||
        static_cast<std::uint32_t>(width) > kMaxIconSize ||
        static_cast<std::uint32_t>(stored_height / 2) > kMaxIconSize) {
        return fail(fmt::format("icon image of {} x {} pixels", width, stored_height));
    }
    if (planes != 1) {
        return fail(fmt::format("icon image with {} colour planes", planes));
    }
    if (bit_count == 1) {
        return fail("monochrome icon (no colour bitmap)");
    }
    if (bit_count != 32) {
        return fail(fmt::format("{}-bit icon image (only 32-bit images are decoded)", bit_count));
    }
    if (compression != kBiRgb) {
        return fail(fmt::format("compressed icon bitmap (compression {})", compression));
    }

    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(stored_height / 2);
    // 32-bit colour rows need no padding, while mask rows are 1 bit a pixel padded to 4 bytes. For
    // w = 48, the colour row is 192 bytes and the mask row ((48 + 31) / 32) * 4 = 8 bytes; for w =
    // 20, the mask row is 4 bytes.
    const std::size_t color_row = static_cast<std::size_t>(w) * 4;
    const std::size_t mask_row = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    const std::size_t color_bytes = color_row * h;
    const std::size_t mask_bytes = mask_row * h;
    if (image.size() - header_size < color_bytes + mask_bytes) {
        return fail(fmt::format("icon image cut short: {} bytes of pixels, {} needed",
                                image.size() - header_size, color_bytes + mask_bytes));
    }
    const std::span<const std::uint8_t> color = image.subspan(header_size, color_bytes);
    const std::span<const std::uint8_t> mask = image.subspan(header_size + color_bytes, mask_bytes);

    DecodedImage out;
    out.width = w;
    out.height = h;
    out.color.resize(color_bytes);
    // One zeroed 4-byte mask pixel per colour pixel (bit 0); a set bit turns blue, green and red
    // to 0xFF and leaves alpha 0, as IconBitmaps describes.
    out.mask.assign(color_bytes, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Stored rows run bottom-up, so output row y reads stored row h - 1 - y; for h = 32, row 0
        // reads stored row 31.
        const std::uint32_t stored_row = h - 1 - y;
        std::copy_n(color.begin() + static_cast<std::ptrdiff_t>(stored_row * color_row), color_row,
                    out.color.begin() + static_cast<std::ptrdiff_t>(y * color_row));
        for (std::uint32_t x = 0; x < w; ++x) {
            // Bits are packed most significant first: pixel x is bit 7 - x % 8 of byte x / 8, so x
            // = 10 is bit 5 of byte 1.
            const std::uint8_t byte = mask[stored_row * mask_row + x / 8];
            if ((byte >> (7 - x % 8)) & 1u) {
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
                out.mask[at] = out.mask[at + 1] = out.mask[at + 2] = 0xFF;
            }
        }
    }
    return out;
}

// Each target pixel copies source pixel (x * from_w / to_w, y * from_h / to_h), rounded down in 64
// bits so the product cannot wrap. Scaling 48 to 32, target 31 reads source 46. Equal sizes return
// an unchanged copy.
std::vector<std::uint8_t> scale_nearest(const std::vector<std::uint8_t>& pixels,
                                        std::uint32_t from_w, std::uint32_t from_h,
                                        std::uint32_t to_w, std::uint32_t to_h) {
    if (from_w == to_w && from_h == to_h) {
        return pixels;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(to_w) * to_h * 4);
    for (std::uint32_t y = 0; y < to_h; ++y) {
        const std::uint64_t sy = static_cast<std::uint64_t>(y) * from_h / to_h;
        for (std::uint32_t x = 0; x < to_w; ++x) {
            const std::uint64_t sx = static_cast<std::uint64_t>(x) * from_w / to_w;
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((sy * from_w + sx) * 4), 4,
                        out.begin() + static_cast<std::ptrdiff_t>(
                                          (static_cast<std::size_t>(y) * to_w + x) * 4));
        }
    }
    return out;
}

}  // namespace

// Requires reserved 0 and type 1 and room for all `count` entries, then reads each entry's width
// and height bytes (0 meaning 256), the bit count at +6, the image size at +8 and the offset at
// +12.
Result<std::vector<IconDirectoryEntry>> parse_icon_directory(std::span<const std::uint8_t> ico) {
    if (ico.size() < kIconDirSize) {
        return fail("icon file shorter than its header");
    }
    if (le16(ico, 0) != 0 || le16(ico, 2) != 1) {
        return fail("not an icon file");
    }
    const std::uint16_t count = le16(ico, 4);
    if (count == 0) {
        return fail("icon file without images");
    }
    if (ico.size() < kIconDirSize + kIconDirEntrySize * count) {
        return fail("icon directory cut short");
    }
    std::vector<IconDirectoryEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kIconDirSize + kIconDirEntrySize * i;
        IconDirectoryEntry e;
        e.width = ico[at] == 0 ? 256 : ico[at];
        e.height = ico[at + 1] == 0 ? 256 : ico[at + 1];
        e.bit_count = le16(ico, at + 6);
        e.bytes = le32(ico, at + 8);
        e.offset = le32(ico, at + 12);
        // Compared by subtraction so that offset plus size cannot wrap. An empty image is refused
        // too, and the first bad entry ends the parse, named by its 1-based number.
        if (e.bytes == 0 || e.offset > ico.size() || e.bytes > ico.size() - e.offset) {
            return fail(fmt::format("icon image {} lies outside the file", i + 1));
        }
        entries.push_back(e);
    }
    return entries;
}

std::size_t choose_icon_image(std::span<const IconDirectoryEntry> entries, std::uint32_t width,
                              std::uint32_t height) {
    // Ranks a candidate: lower is better. Exact sizes first, then larger ones by how much
    // larger, then smaller ones by how much smaller; within a size the deeper colour.
    auto rank = [&](const IconDirectoryEntry& e) {
        // Tier 2 also holds images larger in one direction only, such as 64 x 16 for 32 x 32;
        // there the distance is max minus area, so the largest such image ranks best. With no
        // exact match for 32 x 32, 48 x 48 beats 64 x 64 (2304 against 4096), and the negated bit
        // count puts 32-bit before 8-bit at one size.
        int tier = 2;
        std::uint64_t distance = 0;
        if (e.width == width && e.height == height) {
            tier = 0;
        } else if (e.width >= width && e.height >= height) {
            tier = 1;
            distance = area(e);
        } else {
            distance = std::numeric_limits<std::uint64_t>::max() - area(e);
        }
        return std::tuple(tier, distance, -static_cast<int>(e.bit_count));
    };
    // Only a strictly lower rank replaces `best`, so among equal ranks the earliest entry wins.
    std::size_t best = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (rank(entries[i]) < rank(entries[best])) {
            best = i;
        }
    }
    return best;
}

Result<IconBitmaps> load_icon_bitmaps(std::span<const std::uint8_t> ico, std::uint32_t width,
                                      std::uint32_t height) {
    // Checked before parsing so that scale_nearest never divides by zero and allocates at most
    // kMaxIconSize squared pixels.
    if (width == 0 || height == 0 || width > kMaxIconSize || height > kMaxIconSize) {
        return fail(fmt::format("icon size {} x {} out of range", width, height));
    }
    auto entries = parse_icon_directory(ico);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    const IconDirectoryEntry& entry = (*entries)[choose_icon_image(*entries, width, height)];
    // In range, since parse_icon_directory checked offset and size against the file.
    auto image = decode_dib(ico.subspan(entry.offset, entry.bytes));
    if (!image) {
        return std::unexpected(image.error());
    }
    IconBitmaps out;
    out.width = width;
    out.height = height;
    out.color = scale_nearest(image->color, image->width, image->height, width, height);
    out.mask = scale_nearest(image->mask, image->width, image->height, width, height);
    return out;
}

}  // namespace dorvexa
