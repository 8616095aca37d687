/*
 * Tests shell::perform_first_run_actions. On a first start it turns start at logon on, creates the
 * desktop shortcut, then writes a first-run-done marker holding exactly "1" in the app data
 * folder. Each test gets its own temporary folder, and run captures stdout and stderr around one
 * call on the fake's main thread, so the printed setup lines can be compared exactly. Whether the
 * actions run depends on the marker's content, whether the marker can be written, and whether a
 * data folder exists.
 */
#include "shell/first_run.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace dorvexa::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FirstRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid and test name keep parallel runs and separate tests from sharing a folder.
        // remove_all first clears anything an interrupted run left behind.
        m_dir = std::filesystem::temp_directory_path() /
                ("dorvexa-first-run-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        data_dir = m_dir / "roaming" / "com.kelmora.desktop";  // not there yet
        fake->set_app_data_dir(data_dir);
        fake->set_current_exe("/opt/Dorvexa/dorvexa");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Capture starts before the call and is read after it, so out and err hold exactly what this
    // one run printed. Each call overwrites both strings.
    void run(std::string& out, std::string& err) {
        CaptureStdout();
        CaptureStderr();
        fake->on_main([&] { shell::perform_first_run_actions(app); });
        out = GetCapturedStdout();
        err = GetCapturedStderr();
    }

    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
    std::filesystem::path data_dir;

  private:
    std::filesystem::path m_dir;
};

TEST_F(FirstRun, TurnsStartAtLogonOnCreatesTheShortcutAndWritesTheMarker) {
    std::string out, err;
    run(out, err);
    EXPECT_EQ(out, "[setup] 开机启动已默认开启\n[setup] 桌面快捷方式已创建\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(fake->autostart_enabled());
    ASSERT_EQ(fake->desktop_shortcuts().size(), 1u);
    EXPECT_EQ(read_file(data_dir / "first-run-done"), "1");
}

// A check item with the id tray-autostart, present before the run, must become ticked once start
// at logon is turned on.
TEST_F(FirstRun, TheTraysMarkFollowsStartAtLogonTurnedOn) {
    fake->on_main([&] {
        platform::TrayIconSpec spec;
        spec.menu.push_back({.kind = platform::TrayMenuEntry::Kind::check_item,
                             .id = "tray-autostart",
                             .label = "开机自动启动",
                             .enabled = true,
                             .checked = false});
        ASSERT_TRUE(app->create_tray_icon(std::move(spec)));
    });
    std::string out, err;
    run(out, err);
    EXPECT_TRUE(fake->checked_marks().at("tray-autostart"));
}

// Each action failure goes to stderr as its own line and does not stop the marker from being
// written, so a failed first run is not retried.
TEST_F(FirstRun, BothActionsFailingGiveTwoLinesAndTheMarkerAnyway) {
    fake->fail_autostart_change("access denied");
    fake->fail_desktop_shortcut("no desktop folder");
    std::string out, err;
    run(out, err);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err,
              "[setup] 开机启动开启失败: access denied\n[setup] 桌面快捷方式创建失败: no desktop "
              "folder\n");
    EXPECT_EQ(read_file(data_dir / "first-run-done"), "1");
}

TEST_F(FirstRun, AnExistingMarkerLeavesEverythingAlone) {
    std::filesystem::create_directories(data_dir);
    std::ofstream(data_dir / "first-run-done") << "1";
    std::string out, err;
    run(out, err);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fake->autostart_enabled());
    EXPECT_TRUE(fake->desktop_shortcuts().empty());
    EXPECT_TRUE(fake->notifications().empty());
    EXPECT_EQ(read_file(data_dir / "first-run-done"), "1");
}

TEST_F(FirstRun, AMarkerWithoutItsWholeContentRepeatsTheActions) {
    // A kill or a full disk at the write of an older program, or a crash that left the
    // file's length but not its byte: none of them recorded a finished first run.
    for (const std::string& content :
         {std::string(), std::string(1, '\0'), std::string("anything")}) {
        SCOPED_TRACE(::testing::PrintToString(content));
        // A fresh fake for each content keeps the autostart and shortcut state of the previous
        // iteration from hiding a skipped action.
        fake = FakeShell::create();
        app = fake->handle();
        fake->set_app_data_dir(data_dir);
        fake->set_current_exe("/opt/Dorvexa/dorvexa");
        std::filesystem::create_directories(data_dir);
        std::ofstream(data_dir / "first-run-done", std::ios::binary | std::ios::trunc) << content;
        std::string out, err;
        run(out, err);
        EXPECT_EQ(out, "[setup] 开机启动已默认开启\n[setup] 桌面快捷方式已创建\n");
        EXPECT_TRUE(fake->autostart_enabled());
        EXPECT_EQ(read_file(data_dir / "first-run-done"), "1");
    }
}

TEST_F(FirstRun, TheMarkerAndItsFolderAreClosedToOtherUsers) {
    // A zero umask passes whatever mode the code asks for through unchanged, so the 0700 folder
    // and 0600 file modes checked below come from the code itself.
    const mode_t old_mask = ::umask(0);
    std::string out, err;
    run(out, err);
    ::umask(old_mask);
    struct stat st{};
    ASSERT_EQ(::stat(data_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((data_dir / "first-run-done").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The marker went in by a rename: no leftover beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir), {}), 1);
}

TEST_F(FirstRun, ASecondStartAfterTheFirstRunDoesNothing) {
    std::string out, err;
    run(out, err);
    // Start at logon turned off after the first run stays off, because the marker stops the
    // actions from running again.
    fake->set_autostart(false);  // the user turned it off since
    run(out, err);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fake->autostart_enabled());
    EXPECT_EQ(fake->desktop_shortcuts().size(), 1u);
}

TEST_F(FirstRun, NoApplicationDataFolderSkipsTheActions) {
    // With no data folder there is no place for a marker, so nothing is done and nothing is
    // printed.
    fake->set_app_data_dir(std::nullopt);
    std::string out, err;
    run(out, err);
    EXPECT_EQ(out + err, "");
    EXPECT_FALSE(fake->autostart_enabled());
    EXPECT_TRUE(fake->desktop_shortcuts().empty());
}

TEST_F(FirstRun, AMarkerThatCannotBeWrittenIsIgnoredAndTheActionsRepeat) {
    // A file where the folder should be: neither the folder nor the marker can be made.
    std::filesystem::create_directories(data_dir.parent_path());
    // The first run cannot write the marker and prints nothing to stderr about it. The second run
    // therefore repeats every action and makes a second shortcut.
    std::ofstream(data_dir) << "in the way";
    std::string out, err;
    run(out, err);
    EXPECT_EQ(err, "");
    run(out, err);
    EXPECT_EQ(out, "[setup] 开机启动已默认开启\n[setup] 桌面快捷方式已创建\n");
    EXPECT_EQ(fake->desktop_shortcuts().size(), 2u);
}

}  // namespace
}  // namespace dorvexa::testing
