// The web-process extension that the executable carries, put in place on a real file system:
// a folder of this user only, one per build, the file replaced whole, nothing followed or taken
// from another user.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_extension_install.h"

namespace dorvexa::testing {
namespace {

namespace fs = std::filesystem;
using platform::gtk::EmbeddedFile;
using platform::gtk::install_web_extension;
using platform::gtk::kWebExtensionFile;

// A uid other than the test's own. Changing ownership to it needs root, so the cases using it run
// only as root.
constexpr uid_t kOtherUser = 65534;

// Reads the whole file as bytes, and yields an empty vector if it cannot be opened.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// lstat describes a symbolic link itself rather than its target, so S_ISREG is false for a link. A
// failed call is recorded and returns zeroed fields.
mode_t mode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

ino_t inode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class WebExtensionInstall : public ::testing::Test {
  protected:
    // mkdtemp creates a new folder with a unique name for each test. TearDown removes it and
    // ignores errors.
    void SetUp() override {
        char pattern[] = "/tmp/dorvexa-extension-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // The digest names the folder: "00aa" gives a folder whose name ends in -00aa.
    EmbeddedFile image(const std::vector<std::uint8_t>& bytes, std::string_view digest) {
        return {bytes, digest};
    }

    fs::path base;
    // Two images that differ both in size (8 and 5 bytes) and in content.
    const std::vector<std::uint8_t> first{'E', 'L', 'F', 1, 2, 3, 0, 4};
    const std::vector<std::uint8_t> second{'E', 'L', 'F', 9, 9};
};

TEST_F(WebExtensionInstall, IsWrittenOnceIntoAPrivateFolderNamedByTheBuild) {
    auto folder = install_web_extension(base, image(first, "00aa"));
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, base / "dorvexa-web-extension-00aa");
    // The folder's mode must be exactly 0700, and the file must have no group or other bits.
    EXPECT_EQ(mode_of(*folder) & 07777, 0700u);
    const fs::path file = *folder / kWebExtensionFile;
    EXPECT_TRUE(S_ISREG(mode_of(file)));
    EXPECT_EQ(mode_of(file) & 0077, 0u);
    EXPECT_EQ(read_bytes(file), first);

    // The next start finds it as it is and leaves it alone.
    const ino_t before = inode_of(file);
    auto again = install_web_extension(base, image(first, "00aa"));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(inode_of(file), before);

    // Another build beside it gets its own folder; neither disturbs the other.
    auto other = install_web_extension(base, image(second, "00bb"));
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(read_bytes(*other / kWebExtensionFile), second);
    EXPECT_EQ(read_bytes(file), first);
    // Exactly one entry in the folder shows that no temporary file is left beside the extension.
    EXPECT_EQ(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()), 1)
        << "no temporary file stays behind";
}

TEST_F(WebExtensionInstall, AFileThatIsNotExactlyThisBuildsIsReplacedWhole) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& outside)> plant;
    };
    // Each case plants something at the extension's path. Installing the first image must then
    // leave a regular file owned by the effective user, with no group or other bits, holding
    // exactly those bytes.
    const std::vector<Case> cases = {
        {"cut short", [](const fs::path& folder,
                         const fs::path&) { write_bytes(folder / kWebExtensionFile, "ELF"); }},
        {"other bytes, same size",
         [](const fs::path& folder, const fs::path&) {
             write_bytes(folder / kWebExtensionFile, "ELFxxxxx");
         }},
        {"a link to a file that holds the right bytes",
         [this](const fs::path& folder, const fs::path& outside) {
             std::ofstream(outside, std::ios::binary)
                 .write(reinterpret_cast<const char*>(first.data()),
                        static_cast<std::streamsize>(first.size()));
             fs::create_symlink(outside, folder / kWebExtensionFile);
         }},
        {"another user's file with the right bytes",
         [this](const fs::path& folder, const fs::path&) {
             // Without root the chown cannot be done, so the case plants nothing and checks only a
             // plain install.
             if (::geteuid() != 0)
                 return;
             const fs::path file = folder / kWebExtensionFile;
             std::ofstream(file, std::ios::binary)
                 .write(reinterpret_cast<const char*>(first.data()),
                        static_cast<std::streamsize>(first.size()));
             ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"a group-writable file with the right bytes",
         [this](const fs::path& folder, const fs::path&) {
             const fs::path file = folder / kWebExtensionFile;
             std::ofstream(file, std::ios::binary)
                 .write(reinterpret_cast<const char*>(first.data()),
                        static_cast<std::streamsize>(first.size()));
             fs::permissions(file, fs::perms::owner_all | fs::perms::group_write);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = base / "dorvexa-web-extension-00aa";
        // The folder is rebuilt with mode 0700 each round, so the folder passes its own checks and
        // only the planted file is at issue.
        fs::remove_all(folder);
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, fs::perms::owner_all);
        const fs::path outside = base / "outside.so";
        fs::remove(outside);
        c.plant(folder, outside);

        auto installed = install_web_extension(base, image(first, "00aa"));
        ASSERT_TRUE(installed) << installed.error().message;
        const fs::path file = folder / kWebExtensionFile;
        // mode_of uses lstat, so a regular file here shows the planted link was replaced rather
        // than kept.
        EXPECT_TRUE(S_ISREG(mode_of(file)));
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0077, 0u);
        EXPECT_EQ(read_bytes(file), first);
        // The outside file exists only in the link case.
        if (fs::exists(outside)) {
            EXPECT_EQ(read_bytes(outside), first) << "the link's target is never written through";
        }
    }
}

TEST_F(WebExtensionInstall, APlaceAnotherUserCouldHaveWrittenIsRefused) {
    struct Case {
        const char* name;
        bool needs_root;
        std::function<void(const fs::path& base, const fs::path& folder)> plant;
        const char* message;
    };
    // Each case leaves the base or the build folder open to or owned by another user, or makes the
    // folder a link. Installing must then fail with a message containing the given text.
    const std::vector<Case> cases = {
        {"the base folder is writable by everyone", false,
         [](const fs::path& b, const fs::path&) { fs::permissions(b, fs::perms::all); },
         "open to other users"},
        {"the base folder is another user's", true,
         [](const fs::path& b, const fs::path&) {
             ASSERT_EQ(::chown(b.c_str(), kOtherUser, kOtherUser), 0);
         },
         "belongs to another user"},
        {"the folder was made readable by others", false,
         [](const fs::path&, const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(
                 f, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
         },
         "open to other users"},
        {"the folder is another user's", true,
         [](const fs::path&, const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all);
             ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
         },
         "belongs to another user"},
        {"the folder is a link", false,
         [](const fs::path& b, const fs::path& f) {
             fs::create_directory(b / "elsewhere");
             fs::permissions(b / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(b / "elsewhere", f);
         },
         "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that change ownership are skipped without root.
        if (c.needs_root && ::geteuid() != 0)
            continue;
        // Each case gets its own base folder, because the plants change the base's mode or owner.
        char pattern[] = "/tmp/dorvexa-extension-case-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const fs::path case_base = pattern;
        const fs::path folder = case_base / "dorvexa-web-extension-00aa";
        c.plant(case_base, folder);

        auto installed = install_web_extension(case_base, image(first, "00aa"));
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().message.find(c.message), std::string::npos)
            << installed.error().message;
        std::error_code error;
        // The error_code overload keeps exists from throwing on a path it cannot reach.
        EXPECT_FALSE(fs::exists(folder / kWebExtensionFile, error)) << "nothing is written there";
        fs::remove_all(case_base);
    }
}

// The bytes carried by the executable must equal the library file the build produced. The digest
// must be 16 characters long.
TEST(EmbeddedWebExtension, IsTheBuildsLibrary) {
    const EmbeddedFile embedded = platform::gtk::embedded_web_extension();
    EXPECT_EQ(embedded.digest.size(), 16u);
    const auto built = read_bytes(fs::path(DORVEXA_WEB_EXTENSION_DIR) / kWebExtensionFile);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(
        std::equal(built.begin(), built.end(), embedded.bytes.begin(), embedded.bytes.end()));
}

}  // namespace
}  // namespace dorvexa::testing
