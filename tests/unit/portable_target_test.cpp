#include "updater/portable_target.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/zip_archive.h"
#include "support/update_fixtures.h"
#include "updater/posix_update_script.h"

namespace dorvexa::updater {
namespace {

using testing::TempDir;

// The first entry of a real archive that the target's rule picks.
std::optional<std::string> chosen_entry(const PortableTarget& target,
                                        const std::string& archive_bytes,
                                        std::string_view exe_name) {
    const auto data = testing::to_bytes(archive_bytes);
    auto archive = ZipArchive::open(data);
    EXPECT_TRUE(archive);
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto name = archive->entry_name(i).value();
        if (target.is_executable_entry(name, exe_name))
            return name;
    }
    return std::nullopt;
}

TEST(PortableTarget, WindowsTakesTheFirstExeEntry) {
    const auto zip =
        testing::make_zip({{"readme.txt", "r"}, {"bin/Tool.EXE", "t"}, {"app.exe", "a"}});
    EXPECT_EQ(chosen_entry(windows_portable_target(), zip, "Dorvexa.exe"),
              std::optional<std::string>("bin/Tool.EXE"));
    EXPECT_EQ(chosen_entry(windows_portable_target(), testing::make_zip({{"readme.txt", "r"}}),
                           "Dorvexa.exe"),
              std::nullopt);
}

TEST(PortableTarget, LinuxTakesTheFirstEntryNamedLikeTheExecutable) {
    const auto zip = testing::make_zip({{"readme.txt", "r"},
                                        {"dorvexa.exe", "w"},
                                        {"old/dorvexa-x", "x"},
                                        {"bin/dorvexa", "b"},
                                        {"dorvexa", "t"}});
    EXPECT_EQ(chosen_entry(linux_portable_target(), zip, "dorvexa"),
              std::optional<std::string>("bin/dorvexa"));
    EXPECT_EQ(chosen_entry(linux_portable_target(), zip, "Dorvexa"), std::nullopt)
        << "names are case-sensitive";
    EXPECT_FALSE(linux_is_executable_entry("dorvexa/", "dorvexa"))
        << "a folder entry is no executable";
    EXPECT_FALSE(linux_is_executable_entry("x", ""));
}

TEST(PortableTarget, TheFormsOfEachSystem) {
    const auto& linux_target = linux_portable_target();
    EXPECT_EQ(linux_target.platform_key, "linux-x86_64");
    EXPECT_EQ(linux_target.missing_entry_message,
              "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）");
    EXPECT_EQ(linux_target.new_executable_name, "dorvexa_update_new");
    EXPECT_EQ(linux_target.script_name, "dorvexa_update.sh");
    EXPECT_TRUE(linux_target.new_executable_needs_exec_bit);
    const auto spec = linux_target.launch("/opt/my app/dorvexa_update.sh");
    EXPECT_EQ(spec.program, "/bin/sh");
    EXPECT_EQ(spec.args, (std::vector<std::string>{"/opt/my app/dorvexa_update.sh"}));

    const auto& windows_target = windows_portable_target();
    EXPECT_EQ(windows_target.platform_key, "windows-x86_64");
    EXPECT_EQ(windows_target.missing_entry_message,
              "清单缺少 windows-x86_64 条目（本版本无 Windows 更新）");
    EXPECT_EQ(windows_target.new_executable_name, "dorvexa_update_new.exe");
    EXPECT_EQ(windows_target.script_name, "dorvexa_update.cmd");
    EXPECT_EQ(&this_build_portable_target(), &linux_target);
}

TEST(PosixUpdateScript, SingleQuotesEveryPath) {
    EXPECT_EQ(shell_single_quoted("/opt/app"), "'/opt/app'");
    EXPECT_EQ(shell_single_quoted("it's"), R"('it'\''s')");
    EXPECT_EQ(shell_single_quoted("$(rm -rf ~) `x` \"y\" \\ %"), "'$(rm -rf ~) `x` \"y\" \\ %'");
    EXPECT_EQ(posix_update_script("/a b/new", "/a b/exe", "/a b/s.sh"),
              "#!/bin/sh\n"
              "sleep 1\n"
              "mv -f -- '/a b/new' '/a b/exe'\n"
              "'/a b/exe' </dev/null &\n"
              "rm -f -- '/a b/s.sh'\n");
}

// The script run for real by /bin/sh in a folder whose name needs quoting.
TEST(PosixUpdateScript, SwapsStartsAndRemovesItself) {
    TempDir dir;
    const auto folder = dir.path() / "it's $HOME `a` b";
    std::filesystem::create_directories(folder);
    const auto exe = folder / "dorvexa";
    const auto new_exe = folder / "dorvexa_update_new";
    const auto script = folder / "dorvexa_update.sh";
    const auto marker = dir.path() / "started";
    testing::write_file(exe, "#!/bin/sh\necho old > '" + marker.string() + "'\n");
    testing::write_file(new_exe, "#!/bin/sh\necho new > '" + marker.string() + "'\n");
    ::chmod(exe.c_str(), 0755);
    ::chmod(new_exe.c_str(), 0755);
    testing::write_file(script,
                        posix_update_script(new_exe.string(), exe.string(), script.string()));

    ASSERT_EQ(testing::run_tool({"/bin/sh", script.string()}), 0);
    // The started program runs in the background: wait for its mark, boundedly.
    for (int i = 0; i < 100 && testing::read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::read_file(marker), "new\n");
    EXPECT_EQ(testing::read_file(exe), "#!/bin/sh\necho new > '" + marker.string() + "'\n");
    EXPECT_FALSE(std::filesystem::exists(new_exe));
    EXPECT_FALSE(std::filesystem::exists(script));
}

}  // namespace
}  // namespace dorvexa::updater
