/*
 * Tests shell::create_desktop_shortcut through ShortcutRig, which runs it on the fake's main
 * thread and hands back its Result. On success, exactly one shortcut points at the executable, its
 * working directory is the executable's parent folder, and one notification is sent. A failed
 * notification does not turn success into failure. Every failure comes back as an error message,
 * and no notification is sent.
 */
#include "shell/desktop_shortcut.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace dorvexa::testing {
namespace {

struct ShortcutRig {
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
    Result<void> create() {
        Result<void> created;
        fake->on_main([&] { created = shell::create_desktop_shortcut(app); });
        return created;
    }
};

TEST(CreateDesktopShortcut, PointsAtTheExecutableInItsFolderAndTellsTheUser) {
    ShortcutRig rig;
    // A path with a quote, spaces and non-ASCII folder names checks that the target and working
    // directory pass through unaltered.
    rig.fake->set_current_exe("/home/o'neil/My Apps/程序/dorvexa");
    ASSERT_TRUE(rig.create());
    const auto shortcuts = rig.fake->desktop_shortcuts();
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].name, "Dorvexa");
    EXPECT_EQ(shortcuts[0].target, "/home/o'neil/My Apps/程序/dorvexa");
    EXPECT_EQ(shortcuts[0].working_dir, "/home/o'neil/My Apps/程序");
    EXPECT_EQ(rig.fake->notifications(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"快捷方式已创建", "已在桌面创建 Dorvexa 快捷方式。"}}));
}

TEST(CreateDesktopShortcut, AFailedNotificationLeavesSuccess) {
    ShortcutRig rig;
    rig.fake->set_current_exe("/opt/dorvexa");
    rig.fake->fail_notifications("no notification daemon");
    EXPECT_TRUE(rig.create());
    EXPECT_EQ(rig.fake->desktop_shortcuts().size(), 1u);
}

TEST(CreateDesktopShortcut, ErrorsAreTexts) {
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> exe;
        std::optional<std::string> write_failure;
        std::string error;
    };
    // A bare name with no parent folder and the root itself both give the folder error. A write
    // failure's text, even an empty one, becomes the error message unchanged.
    const Case cases[] = {
        {"no executable path", std::nullopt, {}, "the executable's path is unknown"},
        {"no folder", std::filesystem::path("dorvexa"), {}, "无法定位程序目录"},
        {"the root", std::filesystem::path("/"), {}, "无法定位程序目录"},
        {"writing fails", std::filesystem::path("/opt/dorvexa"), "Permission denied",
         "Permission denied"},
        {"empty failure text", std::filesystem::path("/opt/dorvexa"), "", ""},
    };
    for (const auto& c : cases) {
        ShortcutRig rig;
        rig.fake->set_current_exe(c.exe);
        if (c.write_failure)
            rig.fake->fail_desktop_shortcut(c.write_failure);
        auto created = rig.create();
        ASSERT_FALSE(created) << c.name;
        EXPECT_EQ(created.error().message, c.error) << c.name;
        EXPECT_TRUE(rig.fake->notifications().empty()) << c.name;
    }
}

}  // namespace
}  // namespace dorvexa::testing
