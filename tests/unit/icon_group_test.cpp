#include "base/icon_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ico_fixture.h"

namespace dorvexa {
namespace {

using testing::IcoImage;
using testing::solid_image;
using testing::write_ico;

std::vector<IconDirectoryEntry> entries_of(
    const std::vector<std::pair<std::uint32_t, int>>& sizes) {
    std::vector<IconDirectoryEntry> entries;
    for (auto [size, bits] : sizes) {
        entries.push_back({size, size, static_cast<std::uint16_t>(bits), 1, 0});
    }
    return entries;
}

TEST(ChooseIconImage, PicksExactThenClosestLargerThenLargest) {
    const auto program_order =
        entries_of({{32, 32}, {16, 32}, {24, 32}, {48, 32}, {64, 32}, {256, 32}});
    struct Case {
        std::vector<IconDirectoryEntry> entries;
        std::uint32_t size;
        std::size_t expected;
    };
    const Case cases[] = {
        {program_order, 32, 0},
        {program_order, 16, 1},
        {program_order, 24, 2},
        {program_order, 256, 5},
        {program_order, 20, 2},   // 24 is the closest larger
        {program_order, 40, 3},   // 48
        {program_order, 100, 5},  // 256
        {program_order, 300, 5},  // nothing larger: the largest
        {program_order, 1, 1},    // 16
        {entries_of({{16, 32}, {24, 32}}), 32, 1},
        {entries_of({{64, 32}, {48, 32}}), 32, 1},
        {entries_of({{32, 8}, {32, 32}, {32, 24}}), 32, 1},  // same size: deeper colour
        {entries_of({{32, 32}, {32, 32}}), 32, 0},           // full tie: the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_icon_image(c.entries, c.size, c.size), c.expected) << "size " << c.size;
    }
}

TEST(ParseIconDirectory, ReadsEntriesAndTakesZeroAs256) {
    const auto ico =
        write_ico({solid_image(2, 0, 0, 0, 0, false), solid_image(256, 0, 0, 0, 0, false)});
    auto entries = parse_icon_directory(ico);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].width, 2u);
    EXPECT_EQ((*entries)[1].width, 256u);
    EXPECT_EQ((*entries)[1].height, 256u);
    EXPECT_EQ((*entries)[1].bit_count, 32);
    EXPECT_EQ((*entries)[0].offset, 6u + 2 * 16);
}

TEST(LoadIconBitmaps, FlipsRowsAndExpandsTheMaskLikeGetDIBits) {
    // 3 x 2, so that the mask rows carry padding bits.
    IcoImage image;
    image.width = 3;
    image.height = 2;
    for (std::uint8_t i = 0; i < 6; ++i) {
        image.bgra.insert(image.bgra.end(), {i, static_cast<std::uint8_t>(10 + i),
                                             static_cast<std::uint8_t>(20 + i), 0x80});
    }
    image.mask = {true, false, false, false, false, true};

    auto bitmaps = load_icon_bitmaps(write_ico({image}), 3, 2);
    ASSERT_TRUE(bitmaps) << bitmaps.error().message;
    EXPECT_EQ(bitmaps->width, 3u);
    EXPECT_EQ(bitmaps->height, 2u);
    EXPECT_EQ(bitmaps->color, image.bgra);  // top-down, B G R A as stored
    const std::vector<std::uint8_t> mask = {
        0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,
    };
    EXPECT_EQ(bitmaps->mask, mask);
}

TEST(LoadIconBitmaps, ScalesTheChosenImageNearestNeighbour) {
    IcoImage image;
    image.width = image.height = 2;
    image.bgra = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    image.mask = {false, true, true, false};
    const auto ico = write_ico({image});

    auto up = load_icon_bitmaps(ico, 4, 4);
    ASSERT_TRUE(up) << up.error().message;
    std::vector<std::uint8_t> firsts;
    for (std::size_t i = 0; i < up->color.size(); i += 4) {
        firsts.push_back(up->color[i]);
    }
    EXPECT_EQ(firsts, (std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    EXPECT_EQ(up->mask[0], 0);
    EXPECT_EQ(up->mask[2 * 4], 0xFF);  // (2, 0) comes from (1, 0)
    EXPECT_EQ(up->mask[15 * 4], 0);    // (3, 3) comes from (1, 1)

    auto down = load_icon_bitmaps(ico, 1, 1);
    ASSERT_TRUE(down) << down.error().message;
    EXPECT_EQ(down->color, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

TEST(LoadIconBitmaps, DecodesTheImageChosenForTheSize) {
    const auto ico =
        write_ico({solid_image(32, 32, 0, 0, 255, false), solid_image(16, 16, 0, 0, 255, false),
                   solid_image(48, 48, 0, 0, 255, false)});
    struct Case {
        std::uint32_t size;
        std::uint8_t blue;  // each image's blue byte is its own size
    };
    for (const Case c : {Case{16, 16}, Case{32, 32}, Case{20, 32}, Case{40, 48}, Case{64, 48}}) {
        auto bitmaps = load_icon_bitmaps(ico, c.size, c.size);
        ASSERT_TRUE(bitmaps) << bitmaps.error().message;
        EXPECT_EQ(bitmaps->color.size(), std::size_t{c.size} * c.size * 4);
        EXPECT_EQ(bitmaps->color[0], c.blue) << "size " << c.size;
    }
}

TEST(LoadIconBitmaps, RefusesWhatItCannotDecode) {
    IcoImage png = solid_image(16, 0, 0, 0, 0, false);
    png.raw = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    IcoImage mono = solid_image(16, 0, 0, 0, 0, false);
    mono.bit_count = 1;
    IcoImage rgb = solid_image(16, 0, 0, 0, 0, false);
    rgb.bit_count = 24;
    IcoImage cut = solid_image(16, 0, 0, 0, 0, false);
    cut.raw = testing::ico_bitmap(cut);
    cut.raw.resize(cut.raw.size() - 1);  // one byte of the mask missing

    auto outside = write_ico({solid_image(16, 0, 0, 0, 0, false)});
    outside.resize(outside.size() - 10);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> ico;
        std::string error;
    };
    const Case cases[] = {
        {"empty", {}, "shorter than its header"},
        {"cursor", write_ico({solid_image(16, 0, 0, 0, 0, false)}, 2), "not an icon file"},
        {"no images", write_ico({}), "without images"},
        {"directory cut", {0, 0, 1, 0, 1, 0, 16, 16}, "directory cut short"},
        {"image outside", outside, "outside the file"},
        {"png", write_ico({png}), "PNG-compressed"},
        {"monochrome", write_ico({mono}), "monochrome icon"},
        {"24-bit", write_ico({rgb}), "24-bit"},
        {"pixels cut", write_ico({cut}), "cut short"},
    };
    for (const auto& c : cases) {
        auto bitmaps = load_icon_bitmaps(c.ico, 16, 16);
        ASSERT_FALSE(bitmaps) << c.name;
        EXPECT_NE(bitmaps.error().message.find(c.error), std::string::npos)
            << c.name << ": " << bitmaps.error().message;
    }
}

TEST(LoadIconBitmaps, RefusesSizesOutOfRange) {
    const auto ico = write_ico({solid_image(16, 0, 0, 0, 0, false)});
    EXPECT_FALSE(load_icon_bitmaps(ico, 0, 16));
    EXPECT_FALSE(load_icon_bitmaps(ico, 16, kMaxIconSize + 1));
}

}  // namespace
}  // namespace dorvexa
