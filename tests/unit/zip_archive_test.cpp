#include "base/zip_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

using testing::make_zip;
using testing::to_bytes;

constexpr std::uint64_t kNoCap = ~std::uint64_t{0};

void put_u32_le(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The archive with the one entry's uncompressed size rewritten, in its local header and in
// the central directory alike, so the archive stays self-consistent and only the size lies.
std::string with_stated_size(std::string bytes, std::uint32_t size) {
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    put_u32_le(bytes, 22, size);
    const auto central = bytes.find(std::string("PK\x01\x02", 4));
    EXPECT_NE(central, std::string::npos);
    put_u32_le(bytes, central + 24, size);
    return bytes;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(ZipArchive, ListsEntriesInArchiveOrderAndReadsThem) {
    const std::string tool = repeated("MZ tool bytes ", 2000);  // compressible: stored deflated
    const std::string bytes =
        make_zip({{"readme.txt", "read me\n"}, {"bin/Tool.EXE", tool}, {"app.exe", "app"}});
    const auto data = to_bytes(bytes);
    auto archive = ZipArchive::open(data);
    ASSERT_TRUE(archive) << archive.error().message;
    ASSERT_EQ(archive->entry_count(), 3u);
    EXPECT_EQ(archive->entry_name(0).value_or("?"), "readme.txt");
    EXPECT_EQ(archive->entry_name(1).value_or("?"), "bin/Tool.EXE");
    EXPECT_EQ(archive->entry_name(2).value_or("?"), "app.exe");
    auto entry = archive->read_entry(1, kNoCap);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(std::string(entry->begin(), entry->end()), tool);
    EXPECT_LT(bytes.size(), tool.size()) << "the entry was compressed";
}

TEST(ZipArchive, AnIndexOutOfRangeIsAnError) {
    const auto data = to_bytes(make_zip({{"a.txt", "a"}}));
    auto archive = ZipArchive::open(data);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->entry_name(1));
    EXPECT_FALSE(archive->read_entry(1, kNoCap));
}

TEST(ZipArchive, RefusesWhatIsNotAnArchive) {
    for (const std::string& text :
         {std::string(), std::string("plain text, not a zip archive at all")}) {
        const auto data = to_bytes(text);
        auto archive = ZipArchive::open(data);
        ASSERT_FALSE(archive);
        EXPECT_FALSE(archive.error().message.empty());
    }
}

TEST(ZipArchive, ACorruptEntryFailsToRead) {
    const std::string content = repeated("0123456789abcdef", 4000);
    std::string bytes = make_zip({{"app.bin", content}});
    // Damage the compressed data in the middle of the entry, leaving the directory intact.
    bytes[bytes.size() / 3] ^= 0x5A;
    const auto data = to_bytes(bytes);
    auto archive = ZipArchive::open(data);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_EQ(archive->entry_name(0).value_or("?"), "app.bin");
    auto entry = archive->read_entry(0, kNoCap);
    ASSERT_FALSE(entry);
    EXPECT_NE(entry.error().message.find("zip entry 0: "), std::string::npos);
}

TEST(ZipArchive, AnEntryOverTheCapIsRefused) {
    const std::string content = repeated("0123456789abcdef", 4000);  // 64000 bytes
    const std::string honest = make_zip({{"app.exe", content}});
    const std::string lying = with_stated_size(honest, 1000);
    const struct {
        const char* what;
        const std::string& archive;
        std::uint64_t cap;
        bool read;
    } cases[] = {
        {"stated size at the cap", honest, 64000, true},
        {"stated size over the cap", honest, 63999, false},
        {"stated size under the cap, inflating past it", lying, 4096, false},
    };
    for (const auto& c : cases) {
        const auto data = to_bytes(c.archive);
        auto archive = ZipArchive::open(data);
        ASSERT_TRUE(archive) << c.what << ": " << archive.error().message;
        auto entry = archive->read_entry(0, c.cap);
        ASSERT_EQ(entry.has_value(), c.read) << c.what;
        if (c.read)
            EXPECT_EQ(std::string(entry->begin(), entry->end()), content) << c.what;
        else
            EXPECT_NE(entry.error().message.find("limit of " + std::to_string(c.cap) + " bytes"),
                      std::string::npos)
                << c.what << ": " << entry.error().message;
    }
}

// An entry handed over piece by piece: the pieces make up the entry, a damaged entry fails
// (a stored one only at its end, once the CRC is known), and a sink's refusal ends the read
// with the sink's own error.
TEST(ZipArchive, ReadsAnEntryPieceByPiece) {
    std::string incompressible(1 << 20, '\0');  // stored as it is: a CRC check at the very end
    std::uint32_t state = 7;
    for (char& c : incompressible) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    const std::string compressible = repeated("0123456789abcdef", 40000);
    struct Case {
        std::string name;
        std::string content;
        std::ptrdiff_t damage_at;  // offset into the archive to damage, or -1
        int refuse_after;          // pieces the sink takes before refusing, or -1
        std::string error;         // start of the expected error, empty for success
    };
    const std::vector<Case> cases = {
        {"stored", incompressible, -1, -1, ""},
        {"deflated", compressible, -1, -1, ""},
        {"stored, damaged near its end", incompressible, 1000000, -1, "zip entry 0: "},
        {"deflated, damaged", compressible, 100, -1, "zip entry 0: "},
        {"sink refuses", incompressible, -1, 1, "disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = make_zip({{"app.bin", c.content}});
        if (c.damage_at >= 0)
            bytes[static_cast<std::size_t>(c.damage_at)] ^= 0x5A;
        const auto data = to_bytes(bytes);
        auto archive = ZipArchive::open(data);
        ASSERT_TRUE(archive) << archive.error().message;
        std::string got;
        int pieces = 0;
        auto read = archive->read_entry_to(
            0, 1 << 24, [&](std::span<const std::uint8_t> piece) -> Result<void> {
                if (c.refuse_after >= 0 && pieces == c.refuse_after)
                    return fail("disk full");
                ++pieces;
                got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                return {};
            });
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(got, c.content);
            EXPECT_GT(pieces, 1) << "handed over in pieces, not whole";
        } else {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().message.starts_with(c.error)) << read.error().message;
        }
    }
    const auto data = to_bytes(make_zip({{"a.txt", "a"}}));
    auto archive = ZipArchive::open(data);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->read_entry_to(
        1, 1 << 24, [](std::span<const std::uint8_t>) -> Result<void> { return {}; }));
}

}  // namespace
}  // namespace dorvexa
