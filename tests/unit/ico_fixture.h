#pragma once

// Writes small icon files (.ico) for the icon tests: each image a bitmap (BITMAPINFOHEADER,
// height doubled, colour rows bottom-up, then the 1-bit AND mask, rows padded to 32 bits), or
// raw bytes for images that are not bitmaps.

#include <cstdint>
#include <string>
#include <vector>

namespace dorvexa::testing {

struct IcoImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_count = 32;
    std::vector<std::uint8_t> bgra;  // width * height * 4, rows top to bottom
    std::vector<bool> mask;          // width * height, rows top to bottom; true = bit set
    // When not empty, stored as the image's bytes instead of a bitmap (a PNG, a cut one).
    std::vector<std::uint8_t> raw;
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::vector<std::uint8_t> ico_bitmap(const IcoImage& image) {
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, image.width);
    put32(out, image.height * 2);
    put16(out, 1);
    put16(out, image.bit_count);
    put32(out, 0);  // BI_RGB
    for (int i = 0; i < 5; ++i) {
        put32(out, 0);  // image size, resolution, palette: unused here
    }
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    for (std::uint32_t y = image.height; y-- > 0;) {
        out.insert(out.end(), image.bgra.begin() + static_cast<std::ptrdiff_t>(y * row),
                   image.bgra.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    const std::size_t mask_row = ((image.width + 31) / 32) * 4;
    for (std::uint32_t y = image.height; y-- > 0;) {
        std::vector<std::uint8_t> bits(mask_row, 0);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (image.mask[static_cast<std::size_t>(y) * image.width + x]) {
                bits[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

inline std::vector<std::uint8_t> write_ico(const std::vector<IcoImage>& images,
                                           std::uint16_t type = 1) {
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const IcoImage& image : images) {
        bodies.push_back(image.raw.empty() ? ico_bitmap(image) : image.raw);
    }
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, type);
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(images[i].width >= 256 ? 0 : images[i].width));
        out.push_back(static_cast<std::uint8_t>(images[i].height >= 256 ? 0 : images[i].height));
        out.push_back(0);  // colour count
        out.push_back(0);  // reserved
        put16(out, 1);     // planes
        put16(out, images[i].bit_count);
        put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const auto& body : bodies) {
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// A square image of one colour (blue, green, red, alpha) and one mask value.
inline IcoImage solid_image(std::uint32_t size, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                            std::uint8_t a, bool mask_bit) {
    IcoImage image;
    image.width = image.height = size;
    for (std::uint32_t i = 0; i < size * size; ++i) {
        image.bgra.insert(image.bgra.end(), {b, g, r, a});
    }
    image.mask.assign(static_cast<std::size_t>(size) * size, mask_bit);
    return image;
}

}  // namespace dorvexa::testing
