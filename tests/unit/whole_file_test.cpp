#include "base/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::to_bytes;

TEST(StreamedFile, WritesThePiecesInOrderAndReplacesAnOldFile) {
    TempDir dir;
    const auto path = dir / "new";
    testing::write_file(path, "an older and longer content");
    auto file = StreamedFile::create(path);
    ASSERT_TRUE(file) << file.error().message;
    for (const std::string piece : {"first ", "", "second"})
        ASSERT_TRUE(file->write(to_bytes(piece)));
    ASSERT_TRUE(file->finish());
    EXPECT_EQ(read_file(path), "first second");
    EXPECT_FALSE(file->write(to_bytes("late"))) << "a finished file takes no more";
}

TEST(StreamedFile, AFileGivenUpBeforeItIsFinishedIsRemoved) {
    TempDir dir;
    const auto path = dir / "new";
    {
        auto file = StreamedFile::create(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(to_bytes("half of it")));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StreamedFile, AFileThatCannotBeCreatedIsAnErrorWithTheSystemsText) {
    TempDir dir;
    auto file = StreamedFile::create(dir / "missing" / "new");
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("No such file or directory"), std::string::npos)
        << file.error().message;
}

}  // namespace
}  // namespace dorvexa
