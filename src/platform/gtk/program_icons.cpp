/*
 * Builds, once, the program's icon images from the embedded icon group. It adds a smoothly scaled
 * 128-pixel image when the group lacks one and has a larger one. icon_sizes_for then offers that
 * whole set for any icon equal to one of its images, or the icon alone otherwise.
 */
#include "platform/gtk/program_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "manifest/default_icon.h"
#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

constexpr std::uint32_t kDrawnSize = 128;

// `source` scaled smoothly to `size` x `size`: the group's images are bitmaps of fixed sizes,
// and a desktop scaling a 256 down to an app grid's 128 itself may do it coarsely.
RgbaImage scaled(const RgbaImage& source, std::uint32_t size) {
    // Wraps source's pixels without copying them and with no destroy callback, so source must
    // outlive `from`; the stride is four bytes per pixel.
    const GObjectPtr<GdkPixbuf> from(gdk_pixbuf_new_from_data(
        source.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(source.width),
        static_cast<int>(source.height), static_cast<int>(source.width * 4), nullptr, nullptr));
    const GObjectPtr<GdkPixbuf> scaled_pixbuf(gdk_pixbuf_scale_simple(
        from.get(), static_cast<int>(size), static_cast<int>(size), GDK_INTERP_HYPER));
    GdkPixbuf* to = scaled_pixbuf.get();
    // When scaling fails, an empty image comes back; the caller rejects it by its width.
    if (!to)
        return {};
    RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    const int stride = gdk_pixbuf_get_rowstride(to);
    const guchar* pixels = gdk_pixbuf_read_pixels(to);
    // Copies one row at a time because GdkPixbuf rows may be padded beyond size times four bytes.
    for (std::uint32_t row = 0; row < size; ++row)
        std::memcpy(image.pixels.data() + std::size_t{row} * size * 4,
                    pixels + std::size_t(row) * stride, std::size_t{size} * 4);
    return image;
}

}  // namespace

const std::vector<RgbaImage>& program_icons() {
    // A function-local static, so the work happens once, on first call, even with concurrent
    // callers.
    static const std::vector<RgbaImage> icons = [] {
        std::vector<RgbaImage> images =
            manifest::icon_group_images(manifest::icon_group_resource());
        const auto has = [&](std::uint32_t size) {
            return std::any_of(images.begin(), images.end(),
                               [&](const RgbaImage& i) { return i.width == size; });
        };
        // The last image is taken as the largest and used as the scaling source only when it is
        // wider than 128.
        if (!has(kDrawnSize) && !images.empty() && images.back().width > kDrawnSize) {
            if (RgbaImage drawn = scaled(images.back(), kDrawnSize); drawn.width == kDrawnSize) {
                images.push_back(std::move(drawn));
                // Sorts again so the added 128 sits among the other sizes, smallest first.
                std::sort(images.begin(), images.end(),
                          [](const RgbaImage& a, const RgbaImage& b) { return a.width < b.width; });
            }
        }
        return images;
    }();
    return icons;
}

std::vector<RgbaImage> icon_sizes_for(const RgbaImage& icon) {
    const auto& all = program_icons();
    // Equality compares whole images, so an icon that merely shares a size with one of them gets
    // only itself back.
    if (std::find(all.begin(), all.end(), icon) != all.end())
        return all;
    return {icon};
}

}  // namespace dorvexa::platform::gtk
