/*
 * Tests how each portable update target picks the executable out of a downloaded zip, what names,
 * messages and launch command each system's target carries, and the POSIX script that swaps in the
 * new executable. The helper chosen_entry builds a real archive in memory, opens it with
 * ZipArchive and runs find_executable_entry with a target's rules, so the cases exercise the real
 * selection path over real zip bytes. The script tests first compare the exact script text, then
 * run it under /bin/sh in a folder whose name needs quoting and check which files it leaves
 * behind.
 */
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

// The entry of a real archive that the target's rules pick.
std::optional<std::string> chosen_entry(const PortableTarget& target,
                                        const std::string& archive_bytes) {
    const auto data = testing::to_bytes(archive_bytes);
    auto archive = ZipArchive::open(data);
    EXPECT_TRUE(archive);
    // A failing result marks the test failed, while an empty optional is the normal "nothing fits"
    // answer and is not a failure.
    auto index = find_executable_entry(target, *archive);
    EXPECT_TRUE(index) << index.error().message;
    // Both an error and no match come back as nullopt, so callers only compare against the
    // expected name.
    if (!index || !*index)
        return std::nullopt;
    return archive->entry_name(**index).value();
}

TEST(PortableTarget, WindowsTakesTheFirstExeEntry) {
    // The first name ending in .exe wins whatever its letter case, so bin/Tool.EXE beats the later
    // app.exe, and readme.txt is skipped.
    const auto zip =
        testing::make_zip({{"readme.txt", "r"}, {"bin/Tool.EXE", "t"}, {"app.exe", "a"}});
    EXPECT_EQ(chosen_entry(windows_portable_target(), zip),
              std::optional<std::string>("bin/Tool.EXE"));
    // An entry with execute bits but no .exe name is not chosen, because the Windows rule ignores
    // the mode.
    const auto executable_bits = testing::make_zip_with_modes({{"dorvexa", "x", 0755}});
    EXPECT_EQ(chosen_entry(windows_portable_target(), executable_bits), std::nullopt)
        << "the Windows form goes by the name alone";
    EXPECT_EQ(chosen_entry(windows_portable_target(), testing::make_zip({{"readme.txt", "r"}})),
              std::nullopt);
}

TEST(PortableTarget, LinuxTakesTheFirstExecutableFileElseTheOneNamedLikeTheProgram) {
    struct Case {
        const char* name;
        std::vector<testing::ZipEntry> entries;
        std::optional<std::string> chosen;
    };
    // Entries are in archive order. If any entry has an execute bit, the first such entry wins by
    // position. Only when none has one does the rule fall back to the first entry whose last path
    // part is exactly dorvexa. That is why bin/dorvexa beats a later dorvexa, while dorvexa.exe
    // and old/dorvexa-x do not count. Mode 0100 shows that a lone owner execute bit is enough.
    const std::vector<Case> cases = {
        {"a renamed executable",
         {{"readme.txt", "r", 0644}, {"Dorvexa-0.2.0/Dorvexa-0.2.0", "x", 0755}},
         "Dorvexa-0.2.0/Dorvexa-0.2.0"},
        {"the first with an executable bit, whatever its name",
         {{"readme.txt", "r", 0644}, {"tools/run.sh", "s", 0700}, {"dorvexa", "x", 0755}},
         "tools/run.sh"},
        {"only the owner's execute bit", {{"a", "a", 0644}, {"b", "b", 0100}}, "b"},
        {"an executable bit beats the program's name",
         {{"bin/dorvexa", "b", 0644}, {"Dorvexa-new", "x", 0755}},
         "Dorvexa-new"},
        {"no executable bit anywhere: the program's name",
         {{"readme.txt", "r", 0644},
          {"dorvexa.exe", "w", 0644},
          {"old/dorvexa-x", "o", 0644},
          {"bin/dorvexa", "b", 0644},
          {"dorvexa", "t", 0644}},
         "bin/dorvexa"},
        {"names are case-sensitive",
         {{"readme.txt", "r", 0644}, {"Dorvexa", "t", 0644}},
         std::nullopt},
        {"nothing executable", {{"readme.txt", "r", 0644}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen_entry(linux_portable_target(), testing::make_zip_with_modes(c.entries)),
                  c.chosen)
            << c.name;

    // The mode carries the file type as well: in POSIX st_mode terms 0120777 is a symbolic link
    // and 040755 a directory. Execute bits alone are therefore not enough.
    EXPECT_FALSE(linux_is_executable_entry({"link", 0120777})) << "a link is no executable";
    EXPECT_FALSE(linux_is_executable_entry({"bin/", 040755})) << "nor is a folder";
    // An entry written without a Unix mode, shown as nullopt, never counts as executable.
    EXPECT_FALSE(linux_is_executable_entry({"tool", std::nullopt}))
        << "an entry of another system has no mode";
    // Name matching looks only at the last path part and needs no mode, but a trailing slash marks
    // a folder and fails.
    EXPECT_TRUE(linux_is_named_like_the_executable({"x/dorvexa", std::nullopt}));
    EXPECT_FALSE(linux_is_named_like_the_executable({"dorvexa/", 040755}));
}

TEST(PortableTarget, TheFormsOfEachSystem) {
    const auto& linux_target = linux_portable_target();
    EXPECT_EQ(linux_target.platform_key, "linux-x86_64");
    EXPECT_EQ(linux_target.missing_entry_message,
              "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）");
    EXPECT_EQ(linux_target.new_executable_name, "dorvexa_update_new");
    EXPECT_EQ(linux_target.script_name, "dorvexa_update.sh");
    EXPECT_TRUE(linux_target.new_executable_needs_exec_bit);
    EXPECT_EQ(linux_target.no_executable_message, "更新包中未找到可执行文件");
    EXPECT_EQ(windows_portable_target().no_executable_message, "更新包中未找到 exe");
    // The script path is a single argv element for /bin/sh, so its space needs no quoting.
    const auto spec = linux_target.launch("/opt/my app/dorvexa_update.sh");
    EXPECT_EQ(spec.program, "/bin/sh");
    EXPECT_EQ(spec.args, (std::vector<std::string>{"/opt/my app/dorvexa_update.sh"}));

    const auto& windows_target = windows_portable_target();
    EXPECT_EQ(windows_target.platform_key, "windows-x86_64");
    EXPECT_EQ(windows_target.missing_entry_message,
              "清单缺少 windows-x86_64 条目（本版本无 Windows 更新）");
    EXPECT_EQ(windows_target.new_executable_name, "dorvexa_update_new.exe");
    EXPECT_EQ(windows_target.script_name, "dorvexa_update.cmd");
    // The identity check means this test expects a Linux build, where the build's target is the
    // Linux object itself.
    EXPECT_EQ(&this_build_portable_target(), &linux_target);
}

TEST(PosixUpdateScript, SingleQuotesEveryPath) {
    EXPECT_EQ(shell_single_quoted("/opt/app"), "'/opt/app'");
    // Nothing can be escaped inside single quotes. A quote inside the text is therefore written as
    // close quote, backslash-escaped quote, reopen.
    EXPECT_EQ(shell_single_quoted("it's"), R"('it'\''s')");
    // Everything else, including $(), backticks, double quotes and backslashes, is left untouched,
    // because inside single quotes the shell reads it literally.
    EXPECT_EQ(shell_single_quoted("$(rm -rf ~) `x` \"y\" \\ %"), "'$(rm -rf ~) `x` \"y\" \\ %'");
    // The script waits a second, moves the new file over the old one, starts it in the background
    // with stdin from /dev/null, and finally deletes itself. Every path goes through the single
    // quoting above.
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
    // The folder name holds a quote, $HOME, backticks and a space, each of which would break an
    // unquoted or double-quoted path.
    const auto folder = dir.path() / "it's $HOME `a` b";
    std::filesystem::create_directories(folder);
    const auto exe = folder / "dorvexa";
    const auto new_exe = folder / "dorvexa_update_new";
    const auto script = folder / "dorvexa_update.sh";
    // The marker lives outside the folder and both programs write to it, so its content shows
    // which one was started.
    const auto marker = dir.path() / "started";
    testing::write_file(exe, "#!/bin/sh\necho old > '" + marker.string() + "'\n");
    testing::write_file(new_exe, "#!/bin/sh\necho new > '" + marker.string() + "'\n");
    ::chmod(exe.c_str(), 0755);
    ::chmod(new_exe.c_str(), 0755);
    testing::write_file(script,
                        posix_update_script(new_exe.string(), exe.string(), script.string()));

    // Exit status 0 only shows the script itself ran, because the program it starts runs in the
    // background.
    ASSERT_EQ(testing::run_tool({"/bin/sh", script.string()}), 0);
    // The started program runs in the background: wait for its mark, boundedly.
    for (int i = 0; i < 100 && testing::read_file(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above waits at most 100 × 50 ms, about five seconds. Reading "new" proves the moved
    // file was the one launched.
    EXPECT_EQ(testing::read_file(marker), "new\n");
    // After the move, the old path holds the new program's text.
    EXPECT_EQ(testing::read_file(exe), "#!/bin/sh\necho new > '" + marker.string() + "'\n");
    // The staging file is gone because mv renamed it, and the script has removed itself.
    EXPECT_FALSE(std::filesystem::exists(new_exe));
    EXPECT_FALSE(std::filesystem::exists(script));
}

}  // namespace
}  // namespace dorvexa::updater
