#include "shell/desktop_shortcut.h"

#include "manifest/product_identity.h"

namespace dorvexa::shell {

Result<void> create_desktop_shortcut(const platform::ShellHandle& app) {
    auto executable = app->current_exe();
    if (!executable)
        return std::unexpected(executable.error());
    // A bare root or a name without a folder has no parent to work in.
    std::filesystem::path folder = executable->parent_path();
    if (folder.empty() || !executable->has_relative_path())
        return fail("无法定位程序目录");

    platform::DesktopShortcut shortcut{.name = std::string(manifest::kProductName),
                                       .target = *executable,
                                       .working_dir = std::move(folder)};
    if (auto written = app->write_desktop_shortcut(shortcut); !written)
        return written;
    (void)app->show_notification("快捷方式已创建", "已在桌面创建 Dorvexa 快捷方式。");
    return {};
}

}  // namespace dorvexa::shell
