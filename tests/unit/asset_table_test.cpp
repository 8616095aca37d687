/*
 * Tests the embedded asset table and content types. Each of the table's four keys must decompress
 * to the matching file in the build's processed ui folder. Near-miss paths must find nothing. A
 * hand-built table checks empty slots and keys that share a slot. Damaged compressed streams must
 * be reported with a message. Content types are checked by extension. find returns the entry or
 * null; read returns no value for an unknown key, and otherwise a result holding either the bytes
 * or an error, so the tests check both layers.
 */
#include "base/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace dorvexa {
namespace {

// DORVEXA_BINARY_DIR comes from the build. The files under it are compared byte for byte with the
// decompressed content.
const std::filesystem::path kProcessedUi = std::filesystem::path(DORVEXA_BINARY_DIR) / "ui";

// Reads a whole file as bytes. If the file cannot be opened, the current test fails through EXPECT
// and an empty vector comes back, which the caller's emptiness check reports as well.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryKeyDecompressesToItsProcessedFile) {
    const AssetTable table = shell::embedded_assets();
    EXPECT_EQ(table.size(), 4u);
    for (const char* name :
         {"index.html", "error.html", "update-progress.html", "logo-white.png"}) {
        const std::string key = std::string("/") + name;
        const AssetEntry* entry = table.find(key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(entry->path, key);

        auto content = table.read(key);
        ASSERT_TRUE(content.has_value()) << key;
        ASSERT_TRUE(*content) << key << ": " << content->error().message;
        const auto expected = file_bytes(kProcessedUi / name);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(**content, expected) << key;
        // Each stored stream must be smaller than its source file, so every asset really is
        // compressed.
        EXPECT_LT(entry->compressed.size(), expected.size()) << key;
    }
}

TEST(EmbeddedAssets, OtherPathsFindNothing) {
    const AssetTable table = shell::embedded_assets();
    // Each case differs from a real key in one detail: a missing or doubled slash, letter case, a
    // suffix, a query, a trailing space, a NUL byte, a folder prefix, or a name that is not in the
    // table. For the NUL case the explicit length of 12 keeps the NUL byte in the view.
    const std::string_view cases[] = {
        "",
        "/",
        "index.html",
        "/index.htm",
        "/index.html/",
        "//index.html",
        "/INDEX.html",
        "/index.html?x=1",
        "/ui/index.html",
        "/logo-white.png ",
        std::string_view("/error.html\0", 12),
        "/update-progress",
        "/favicon.ico",
    };
    // For unknown keys, read must return no value at all, not an error result.
    for (std::string_view path : cases) {
        EXPECT_EQ(table.find(path), nullptr) << '"' << path << '"';
        EXPECT_FALSE(table.read(path).has_value()) << '"' << path << '"';
    }
}

// A table of our own over the real compressed logo: an empty slot, and streams spoilt in
// the ways a stream can be.
TEST(AssetTable, EmptySlotsAndOtherKeysInTheSameSlotFindNothing) {
    // Three slots with seed 7: one holds the key and the other two stay empty.
    constexpr std::uint32_t kSeed = 7;
    constexpr std::size_t kSlotCount = 3;
    const std::string_view key = "/a.html";
    std::vector<AssetEntry> slots(kSlotCount);
    // slot_of is the table's own hash, so the key is placed in the slot where find will look for
    // it.
    const std::size_t slot = AssetTable::slot_of(key, kSeed, kSlotCount);
    slots[slot] = {key, {}};
    const AssetTable table(slots, kSeed);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find(key), &slots[slot]);

    // Paths that land on the empty slots and paths that share the key's slot.
    int empty_hits = 0;
    int shared_hits = 0;
    // Sixty-four other paths are spread by the same hash. The two counts checked after the loop
    // show that it hit both the empty slots and the key's occupied slot, so both kinds of miss are
    // exercised.
    for (int i = 0; i < 64; ++i) {
        const std::string other = "/" + std::to_string(i) + ".html";
        (AssetTable::slot_of(other, kSeed, kSlotCount) == slot ? shared_hits : empty_hits)++;
        EXPECT_EQ(table.find(other), nullptr) << other;
    }
    EXPECT_GT(empty_hits, 0);
    EXPECT_GT(shared_hits, 0);

    // A table with no slots reports size zero, and find on it returns null.
    const AssetTable nothing({}, 0);
    EXPECT_EQ(nothing.size(), 0u);
    EXPECT_EQ(nothing.find("/index.html"), nullptr);
}

TEST(AssetTable, ASpoiltStreamIsAnError) {
    const AssetEntry* logo = shell::embedded_assets().find("/logo-white.png");
    ASSERT_NE(logo, nullptr);
    const std::vector<std::uint8_t> good(logo->compressed.begin(), logo->compressed.end());

    // Four damaged streams: only the first half, one extra zero byte at the end, plain text, and
    // nothing at all. Each error message must contain its phrase and the key.
    auto cut = good;
    cut.resize(cut.size() / 2);
    auto trailing = good;
    trailing.push_back(0);
    const std::string text = "not a Brotli stream at all, just text";
    const std::vector<std::uint8_t> garbage(text.begin(), text.end());

    struct Case {
        std::string name;
        std::vector<std::uint8_t> stream;
        std::string error;
    };
    // The empty stream is reported like the halved one, as ending early.
    const Case cases[] = {
        {"cut in half", cut, "ends early"},
        {"a byte after its end", trailing, "after the end"},
        {"garbage", garbage, "corrupt"},
        {"empty", {}, "ends early"},
    };
    for (const auto& c : cases) {
        const AssetEntry entry{"/logo-white.png", c.stream};
        // A one-slot table with seed 0 holding the single damaged entry.
        const AssetTable table(std::span(&entry, 1), 0);
        auto content = table.read("/logo-white.png");
        // The key is found, so read yields a value, but that value holds the decompression error
        // rather than bytes.
        ASSERT_TRUE(content.has_value()) << c.name;
        ASSERT_FALSE(*content) << c.name;
        EXPECT_NE(content->error().message.find(c.error), std::string::npos)
            << c.name << ": " << content->error().message;
        EXPECT_NE(content->error().message.find("/logo-white.png"), std::string::npos) << c.name;
    }
}

TEST(AssetContentType, ByExtension) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    // Matching goes by the exact final extension. ".htm", a bare "html" with no dot, a trailing
    // ".bak" and the empty path all fall back to application/octet-stream.
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/update-progress.html", "text/html; charset=utf-8"},
        {"/logo-white.png", "image/png"},
        {"/style.css", "text/css"},
        {"/app.js", "application/javascript"},
        {"/mark.svg", "image/svg+xml"},
        {"/data.bin", "application/octet-stream"},
        {"/index.htm", "application/octet-stream"},
        {"/html", "application/octet-stream"},
        {"/logo.png.bak", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_content_type(c.path), c.type) << c.path;
    }
}

}  // namespace
}  // namespace dorvexa
