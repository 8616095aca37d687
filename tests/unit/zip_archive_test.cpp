#include "base/zip_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

using testing::make_zip;
using testing::to_bytes;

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
    auto entry = archive->read_entry(1);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(std::string(entry->begin(), entry->end()), tool);
    EXPECT_LT(bytes.size(), tool.size()) << "the entry was compressed";
}

TEST(ZipArchive, AnIndexOutOfRangeIsAnError) {
    const auto data = to_bytes(make_zip({{"a.txt", "a"}}));
    auto archive = ZipArchive::open(data);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->entry_name(1));
    EXPECT_FALSE(archive->read_entry(1));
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
    auto entry = archive->read_entry(0);
    ASSERT_FALSE(entry);
    EXPECT_NE(entry.error().message.find("zip entry 0: "), std::string::npos);
}

}  // namespace
}  // namespace dorvexa
