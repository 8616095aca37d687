#include "manifest/default_icon.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/icon_group.h"

namespace dorvexa::manifest {

namespace {

constexpr int kFallbackIconSize = 32;

// Copies a bitmap read into a zero-filled buffer of `pixel_count` pixels; a read that holds
// fewer pixels than asked for is a failure, as a GetDIBits call that returns fewer rows.
std::optional<std::vector<std::uint8_t>> read_pixels(const std::vector<std::uint8_t>& bitmap,
                                                     std::size_t pixel_count) {
    std::vector<std::uint8_t> buffer(pixel_count * 4, 0);
    if (bitmap.size() < buffer.size()) {
        return std::nullopt;
    }
    std::copy_n(bitmap.begin(), buffer.size(), buffer.begin());
    return buffer;
}

}  // namespace

// The Windows default large icon (SM_CXICON) at 96 DPI: the size the icon resource is loaded
// at everywhere this program runs, so the tray icon looks the same on every platform.
int system_large_icon_size() {
    return 32;
}

std::vector<RgbaImage> icon_group_images(std::span<const std::uint8_t> icon_group) {
    std::vector<RgbaImage> images;
    auto entries = parse_icon_directory(icon_group);
    if (!entries)
        return images;
    std::vector<std::uint32_t> sizes;
    for (const auto& entry : *entries)
        if (entry.width == entry.height)
            sizes.push_back(entry.width);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (const std::uint32_t size : sizes)
        if (auto image = make_default_window_icon(icon_group, static_cast<int>(size)))
            images.push_back(std::move(*image));
    return images;
}

std::optional<RgbaImage> make_default_window_icon(std::span<const std::uint8_t> icon_group,
                                                  int large_icon_size) {
    const int size = large_icon_size < 1 ? kFallbackIconSize : large_icon_size;
    const auto side = static_cast<std::uint32_t>(size);

    auto bitmaps = load_icon_bitmaps(icon_group, side, side);
    if (!bitmaps) {
        return std::nullopt;
    }
    const std::size_t pixel_count = static_cast<std::size_t>(side) * side;
    auto pixels = read_pixels(bitmaps->color, pixel_count);
    if (!pixels) {
        return std::nullopt;
    }

    // An icon without any alpha (older 32-bit images leave it 0) is shaped by its AND mask
    // alone: mask 0 is opaque, mask 1 transparent. An icon with alpha keeps it.
    bool no_alpha = true;
    for (std::size_t i = 0; i < pixel_count && no_alpha; ++i) {
        no_alpha = (*pixels)[i * 4 + 3] == 0;
    }
    if (no_alpha) {
        auto mask = read_pixels(bitmaps->mask, pixel_count);
        if (!mask) {
            return std::nullopt;
        }
        const std::size_t n = std::min(pixels->size(), mask->size()) / 4;
        for (std::size_t i = 0; i < n; ++i) {
            (*pixels)[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
        }
    }

    for (std::size_t i = 0; i < pixel_count; ++i) {
        std::swap((*pixels)[i * 4], (*pixels)[i * 4 + 2]);  // BGRA -> RGBA
    }
    return RgbaImage{side, side, std::move(*pixels)};
}

}  // namespace dorvexa::manifest
