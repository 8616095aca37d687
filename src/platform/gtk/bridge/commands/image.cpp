// Images as resources of the page that made them: made from pixels, from encoded bytes or
// from a file, read back, and closed.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <limits>

#include <fmt/format.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

// Larger images are refused: a page must not make the program hold gigabytes.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Every element must be an unsigned JSON integer of at most 255. For example, [0, 255] is read,
// while [256], [-1] or [1.5] refuses the whole list with the same message as a missing or non-list
// argument.
Result<std::vector<std::uint8_t>> byte_list(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_array())
        return fail(fmt::format("the argument \"{}\" must be a list of bytes", name));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(it->size());
    for (const Json& item : *it) {
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
            return fail(fmt::format("the argument \"{}\" must be a list of bytes", name));
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return bytes;
}

// An image that already has alpha gets an extra reference, so releasing the owner leaves the
// caller's pixbuf intact. One without alpha is copied by gdk_pixbuf_add_alpha with every pixel
// opaque. The check on the next lines runs on the result of that step.
Result<RgbaImage> from_pixbuf(GdkPixbuf* decoded) {
    // Every image becomes four bytes a pixel, whatever it was stored as.
    const GObjectPtr<GdkPixbuf> owned(gdk_pixbuf_get_has_alpha(decoded)
                                          ? GDK_PIXBUF(g_object_ref(decoded))
                                          : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    GdkPixbuf* pixbuf = owned.get();
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4) {
        return fail("the image has a pixel format this program does not read");
    }
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // The size is computed in size_t so that width × height × 4 is not done in int.
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        // Rows may be padded, so each row starts at row × stride and only width × 4 bytes of it
        // are copied. For example, with a width of 3 and a rowstride of 16, each row copies 12
        // bytes and skips 4.
        const guint8* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        image.pixels.insert(image.pixels.end(), line,
                            line + static_cast<std::ptrdiff_t>(width) * 4);
    }
    return image;
}

// The loader detects the format from the bytes themselves. Close is called even when the write
// failed, and the image counts only if both steps succeed.
Result<RgbaImage> decode(const std::vector<std::uint8_t>& bytes) {
    const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GErrorPtr error;
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), into(error)) != FALSE;
    const bool closed =
        gdk_pixbuf_loader_close(loader.get(),
                                written ? static_cast<GError**>(into(error)) : nullptr) != FALSE;
    if (!written || !closed)
        return fail(fmt::format("the image does not decode: {}",
                                error_text(error.get(), "unknown format")));
    // The loader owns this pixbuf, and from_pixbuf takes its own reference or copy before the
    // loader is released.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf != nullptr ? from_pixbuf(pixbuf) : fail("the image does not decode");
}

// Only positive ids can name a resource, so 0 or a negative number fails here without a lookup.
Result<std::uint64_t> rid_arg(const Json& args) {
    auto rid = integer_arg(args, "rid");
    if (!rid)
        return std::unexpected(rid.error());
    if (*rid <= 0)
        return fail("the argument \"rid\" names no resource");
    return static_cast<std::uint64_t>(*rid);
}

// The lookup is keyed by the caller's view, so a page can read only images it made itself.
Result<const RgbaImage*> image_arg(BridgeServices& s, const Caller& caller, const Json& args) {
    auto rid = rid_arg(args);
    if (!rid)
        return std::unexpected(rid.error());
    const RgbaImage* image = s.image(caller.view_key, *rid);
    if (image == nullptr)
        return fail(fmt::format("this page has no image {}", *rid));
    return image;
}

}  // namespace

void add_image_commands(CommandTable& table) {
    table.add(
        "plugin:image|new",
        [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
            auto width = integer_arg(args, "width");
            if (!width)
                return std::unexpected(width.error());
            auto height = integer_arg(args, "height");
            if (!height)
                return std::unexpected(height.error());
            // The pixel count is capped at kMaxPixels, 67,108,864: 8192 × 8192 passes exactly,
            // while 8193 × 8192 is refused. This check comes before the byte list is read.
            if (*width <= 0 || *height <= 0 ||
                static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) >
                    kMaxPixels)
                return fail("the image's width and height must be positive and not too large");
            auto rgba = byte_list(args, "rgba");
            if (!rgba)
                return std::unexpected(rgba.error());
            // There must be exactly four bytes for each pixel. For example, a 2 × 3 image needs 24
            // bytes, so 23 or 25 fail.
            if (rgba->size() !=
                static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) * 4)
                return fail("the image's bytes are not four for each pixel");
            // The reply is whatever add_image returns for the stored image, which is filed under
            // this page's view key.
            return s.add_image(caller.view_key,
                               RgbaImage{static_cast<std::uint32_t>(*width),
                                         static_cast<std::uint32_t>(*height), std::move(*rgba)});
        });
    // The bytes are the contents of an encoded image file, not raw RGBA, and they pass through
    // decode.
    table.add("plugin:image|from_bytes",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto bytes = byte_list(args, "bytes");
                  if (!bytes)
                      return std::unexpected(bytes.error());
                  auto image = decode(*bytes);
                  if (!image)
                      return std::unexpected(image.error());
                  return s.add_image(caller.view_key, std::move(*image));
              });
    // The path is read by gdk-pixbuf itself, and the owner releases the pixbuf when this call
    // returns.
    table.add("plugin:image|from_path",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto path = text_arg(args, "path");
                  if (!path)
                      return std::unexpected(path.error());
                  GErrorPtr error;
                  const GObjectPtr<GdkPixbuf> pixbuf(
                      gdk_pixbuf_new_from_file(path->c_str(), into(error)));
                  // A null pixbuf means failure, and "unreadable" stands in when gdk-pixbuf gave
                  // no error text.
                  if (pixbuf == nullptr)
                      return fail(fmt::format("the image {} does not load: {}", *path,
                                              error_text(error.get(), "unreadable")));
                  auto image = from_pixbuf(pixbuf.get());
                  if (!image)
                      return std::unexpected(image.error());
                  return s.add_image(caller.view_key, std::move(*image));
              });
    // The reply is the pixels as a JSON list of numbers, four for each pixel with rows in order.
    table.add("plugin:image|rgba",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto image = image_arg(s, caller, args);
                  if (!image)
                      return std::unexpected(image.error());
                  return Json((*image)->pixels);
              });
    table.add("plugin:image|size",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto image = image_arg(s, caller, args);
                  if (!image)
                      return std::unexpected(image.error());
                  return Json{{"width", (*image)->width}, {"height", (*image)->height}};
              });
    // This closes any resource of the page through close_resource, not only images, and fails when
    // the page holds nothing under that id.
    table.add("plugin:resources|close",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto rid = rid_arg(args);
                  if (!rid)
                      return std::unexpected(rid.error());
                  if (!s.close_resource(caller.view_key, *rid))
                      return fail(fmt::format("this page has no resource {}", *rid));
                  return nullptr;
              });
}

}  // namespace dorvexa::platform::gtk
