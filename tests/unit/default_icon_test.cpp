/*
 * Tests reading ICO data into RGBA window icons. IcoImage fixtures are built with solid_image and
 * serialised with write_ico. make_default_window_icon returns the image of the requested size, or
 * one scaled from a larger image, or nothing on input it cannot load. icon_group_images lists
 * every distinct size of a group. Fixture pixels are stored blue first and come out red first.
 * Alpha comes from the image's own alpha channel when any pixel has one, and otherwise from the
 * AND mask, where a set bit means transparent.
 */
#include "manifest/default_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ico_fixture.h"

namespace dorvexa::manifest {
namespace {

using testing::IcoImage;
using testing::solid_image;
using testing::write_ico;

TEST(DefaultWindowIcon, TurnsTheIconIntoRgbaWithAlphaFromItselfOrTheMask) {
    // Blue 10, green 20, red 30 everywhere; alpha and mask vary.
    IcoImage mixed_mask = solid_image(2, 10, 20, 30, 0, false);
    // The mask holds one flag per pixel in row order: four for a 2 by 2 image.
    mixed_mask.mask = {false, true, true, false};
    IcoImage own_alpha = solid_image(2, 10, 20, 30, 0, false);
    // bgra[3] is the first pixel's alpha. A single non-zero alpha makes the whole image use its
    // own alpha, so the other pixels keep alpha 0 even where the mask says opaque.
    own_alpha.bgra[3] = 200;  // one pixel with alpha is enough: the mask is not read

    struct Case {
        std::string name;
        IcoImage image;
        std::vector<std::uint8_t> alphas;
    };
    const Case cases[] = {
        {"no alpha, mask 0: opaque", solid_image(2, 10, 20, 30, 0, false), {255, 255, 255, 255}},
        {"no alpha, mask 1: transparent", solid_image(2, 10, 20, 30, 0, true), {0, 0, 0, 0}},
        {"no alpha, mixed mask", mixed_mask, {255, 0, 0, 255}},
        {"own alpha kept, mask ignored", own_alpha, {200, 0, 0, 0}},
        {"full alpha, mask ignored", solid_image(2, 10, 20, 30, 255, true), {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto icon = make_default_window_icon(write_ico({c.image}), 2);
        ASSERT_TRUE(icon) << c.name;
        EXPECT_EQ(icon->width, 2u) << c.name;
        EXPECT_EQ(icon->height, 2u) << c.name;
        std::vector<std::uint8_t> expected;
        for (std::uint8_t alpha : c.alphas) {
            expected.insert(expected.end(), {30, 20, 10, alpha});  // red first
        }
        EXPECT_EQ(icon->pixels, expected) << c.name;
    }
}

// A size of zero or below is treated as 32 and picks the 32 pixel entry exactly. Size 48 has no
// exact entry, so it is scaled from the 64 pixel one, whose red is 9.
TEST(DefaultWindowIcon, SizeBelowOneCountsAs32) {
    const auto ico =
        write_ico({solid_image(16, 1, 2, 3, 255, false), solid_image(32, 4, 5, 6, 255, false),
                   solid_image(64, 7, 8, 9, 255, false)});
    for (int size : {0, -5}) {
        auto icon = make_default_window_icon(ico, size);
        ASSERT_TRUE(icon) << size;
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
        ASSERT_EQ(icon->pixels.size(), 32u * 32 * 4);
        EXPECT_EQ(icon->pixels[0], 6) << "the 32 pixel image, red first";
    }
    auto larger = make_default_window_icon(ico, 48);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->width, 48u);
    EXPECT_EQ(larger->pixels[0], 9) << "scaled down from the closest larger image";
}

TEST(DefaultWindowIcon, TheProgramsIconGroupGivesA32PixelIcon) {
    // The program's own icon group is expected to yield 32 pixels at the system large icon size.
    EXPECT_EQ(system_large_icon_size(), 32);
    auto icon = make_default_window_icon(icon_group_resource(), system_large_icon_size());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->pixels.size(), 32u * 32 * 4);
    // A rounded square: the corner is transparent, the middle opaque.
    EXPECT_EQ(icon->pixels[3], 0);
    // The offset (16 * 32 + 16) * 4 + 3 is the alpha byte of the pixel at row 16, column 16.
    EXPECT_EQ(icon->pixels[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(IconGroupImages, EveryImageOfTheGroupAtItsOwnSizeSmallestFirst) {
    const auto images = icon_group_images(icon_group_resource());
    std::vector<std::uint32_t> sizes;
    for (const auto& image : images) {
        sizes.push_back(image.width);
        EXPECT_EQ(image.height, image.width);
        // Each listed image must equal what make_default_window_icon gives when asked for exactly
        // that image's size.
        EXPECT_EQ(image,
                  make_default_window_icon(icon_group_resource(), static_cast<int>(image.width)));
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));

    // Two images of one size give one, the sizes in order whatever the directory's.
    const auto ico =
        write_ico({solid_image(4, 1, 2, 3, 255, false), solid_image(2, 1, 2, 3, 255, false),
                   solid_image(4, 9, 9, 9, 255, false)});
    // Of the two 4 pixel entries only one is listed. The test does not check which one.
    const auto two = icon_group_images(ico);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].width, 2u);
    EXPECT_EQ(two[1].width, 4u);
    // Bytes too short to be a directory give an empty list.
    EXPECT_TRUE(icon_group_images(std::vector<std::uint8_t>{1, 2, 3}).empty());
}

TEST(DefaultWindowIcon, AnythingItCannotLoadGivesNothing) {
    IcoImage mono = solid_image(32, 0, 0, 0, 0, false);
    mono.bit_count = 1;
    IcoImage png = solid_image(32, 0, 0, 0, 0, false);
    png.raw = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto short_file = write_ico({solid_image(32, 1, 2, 3, 255, false)});
    short_file.resize(short_file.size() / 2);

    // The cases are an empty input, a header that stops before its image count, a file cut in
    // half, a 1-bit image, and an entry whose data starts with the PNG signature. Each must give
    // nothing rather than a partial icon.
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, {0, 0, 1, 0}, short_file, write_ico({mono}), write_ico({png}),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(make_default_window_icon(cases[i], 32)) << "case " << i;
    }
}

}  // namespace
}  // namespace dorvexa::manifest
