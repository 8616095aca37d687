/*
 * Tests the whole-file helpers on real temporary folders: replacing a file in one step, creating
 * one only when the name is free, making private folder chains, and streaming pieces into a file
 * that appears only when finished. Each test checks the result and also what is left on disk:
 * contents, permission bits, untouched link targets and the absence of stray temporary files.
 * Fixtures that compare modes clear the umask so the requested mode appears unchanged.
 */
#include "base/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// lstat reports a link's own mode rather than its target's, and the mask keeps the permission and
// special bits while dropping the file type.
mode_t mode_of(const fs::path& path) {
    struct stat st{};
    // EXPECT is used rather than ASSERT because the helper returns a value; on failure st stays
    // zeroed and the mode reads as 0.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in the folder other than `keep`: a temporary file left behind would show here.
std::size_t others_in(const fs::path& folder, const fs::path& keep) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path() != keep;
    return n;
}

class UmaskZero : public ::testing::Test {
  protected:
    // With the umask cleared, a created file's mode is exactly the mode asked for. TearDown puts
    // the old mask back because the mask belongs to the whole process.
    void SetUp() override { m_old = ::umask(0); }
    void TearDown() override { ::umask(m_old); }

  private:
    mode_t m_old = 0;
};

TEST_F(UmaskZero, AReplacedFileTakesItsModeAndReplacesAWholeFile) {
    TempDir dir;
    const auto file = dir / "version.txt";
    // The old content is longer than the new, so any leftover tail would show in the read below.
    write_file(file, "an older and much longer content\n");
    ASSERT_TRUE(replace_file_atomically(file, std::string_view("0.1.8"), 0644));
    EXPECT_EQ(read_file(file), "0.1.8");
    EXPECT_EQ(mode_of(file), 0644u);
    // A name that does not exist yet is created, and empty content is accepted.
    ASSERT_TRUE(replace_file_atomically(dir / "new", std::string_view(""), 0600));
    EXPECT_EQ(mode_of(dir / "new"), 0600u);
}

TEST(ReplaceFileAtomically, WhatIsNotAFileOfThisUserIsLeftAlone) {
    TempDir dir;
    const auto name = dir / "name";
    const auto victim = dir / "victim";
    struct Case {
        const char* what;
        void (*plant)(const fs::path& name, const fs::path& victim);
        const char* error;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& n, const fs::path&) { fs::create_directory(n); },
         "it is not a file"},
        {"another user's file",
         [](const fs::path& n, const fs::path&) {
             write_file(n, "theirs");
             ASSERT_EQ(::chown(n.c_str(), 65534, 65534), 0);
         },
         "it belongs to another user"},
        {"another user's link",
         [](const fs::path& n, const fs::path& v) {
             fs::create_symlink(v, n);
             ASSERT_EQ(::lchown(n.c_str(), 65534, 65534), 0);
         },
         "it belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Handing a file or link to another owner needs root, so other users run only the folder
        // case.
        if (::geteuid() != 0 && std::string(c.what) != "a folder")
            continue;  // only root can give a file away
        // Each case starts from a free name, so the previous case's folder, file or link is
        // removed first.
        fs::remove_all(name);
        write_file(victim, "precious");
        c.plant(name, victim);
        auto done = replace_file_atomically(name, std::string_view("new"), 0644);
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().message.find(c.error), std::string::npos) << done.error().message;
        EXPECT_EQ(read_file(victim), "precious");
        // Only the victim beside the name means the failed attempt left no temporary file behind.
        EXPECT_EQ(others_in(dir.path(), name), 1u) << "only the victim beside it";
    }
}

TEST(ReplaceFileAtomically, AnOwnLinkIsReplacedNotFollowed) {
    TempDir dir;
    write_file(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "name");
    ASSERT_TRUE(replace_file_atomically(dir / "name", std::string_view("new"), 0644));
    // The link itself is swapped for a plain file; writing through it would have overwritten the
    // victim.
    EXPECT_FALSE(fs::is_symlink(dir / "name"));
    EXPECT_EQ(read_file(dir / "name"), "new");
    EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(CreateFileExclusively, RefusesAnyExistingNameALinkIncluded) {
    TempDir dir;
    write_file(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"link", "dangling", "victim"})
        EXPECT_FALSE(create_file_exclusively(dir / name, "1", 0600)) << name;
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    // The dangling link is refused rather than followed, so its missing target is not created.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    ASSERT_TRUE(create_file_exclusively(dir / "probe", "1", 0600));
    EXPECT_EQ(read_file(dir / "probe"), "1");
}

TEST_F(UmaskZero, PrivateFoldersAreMadeClosedAndExistingOnesLeftAsTheyAre) {
    TempDir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    ASSERT_TRUE(create_private_folders(dir / "shared" / "a" / "b"));
    EXPECT_EQ(mode_of(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "shared" / "a" / "b"), 0700u);
    // Only the folders the call created are closed; the existing parent keeps its open mode.
    EXPECT_EQ(mode_of(dir / "shared"), 0777u) << "not ours to change";
    ASSERT_TRUE(create_private_folders(dir / "shared" / "a" / "b")) << "already there";

    write_file(dir / "file", "x");
    EXPECT_FALSE(create_private_folders(dir / "file"));
    // A plain file in the way fails both as the folder itself and as an ancestor of it.
    EXPECT_FALSE(create_private_folders(dir / "file" / "below"));
}

using testing::to_bytes;

TEST(StreamedFile, WritesThePiecesInOrderAndReplacesAnOldFile) {
    TempDir dir;
    const auto path = dir / "new";
    testing::write_file(path, "an older and longer content");
    auto file = StreamedFile::create(path, 0644);
    ASSERT_TRUE(file) << file.error().message;
    // The empty piece in the middle must be accepted and add nothing.
    for (const std::string piece : {"first ", "", "second"})
        ASSERT_TRUE(file->write(to_bytes(piece)));
    ASSERT_TRUE(file->finish());
    EXPECT_EQ(read_file(path), "first second");
    EXPECT_FALSE(file->write(to_bytes("late"))) << "a finished file takes no more";
}

TEST(StreamedFile, AFileGivenUpBeforeItIsFinishedLeavesTheOldOneAndNothingElse) {
    TempDir dir;
    const auto path = dir / "new";
    testing::write_file(path, "the old content");
    {
        auto file = StreamedFile::create(path, 0644);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(to_bytes("half of it")));
        EXPECT_EQ(read_file(path), "the old content") << "the pieces go to a file beside it";
    }
    // Leaving the scope without finish drops the file beside the target, so the old content
    // survives and no other name stays in the folder.
    EXPECT_EQ(read_file(path), "the old content");
    EXPECT_EQ(others_in(dir.path(), path), 0u) << "the unfinished file is gone";
}

TEST(StreamedFile, AFileThatCannotBeCreatedIsAnErrorWithTheSystemsText) {
    TempDir dir;
    auto file = StreamedFile::create(dir / "missing" / "new", 0644);
    ASSERT_FALSE(file);
    // The error carries the system's own message for the missing parent folder.
    EXPECT_NE(file.error().message.find("No such file or directory"), std::string::npos)
        << file.error().message;
}

}  // namespace
}  // namespace dorvexa
