#include "shell/first_run.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "shell/desktop_shortcut.h"
#include "shell/tray.h"

namespace dorvexa::shell {
namespace {

void write_marker(const std::filesystem::path& marker) {
    std::error_code ignored;
    std::filesystem::create_directories(marker.parent_path(), ignored);
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out.write("1", 1);
}

}  // namespace

void perform_first_run_actions(const platform::ShellHandle& app) {
    const auto data_dir = app->app_data_dir();
    if (!data_dir)
        return;
    const std::filesystem::path marker = *data_dir / kFirstRunMarker;
    // Only a readable marker counts: metadata that cannot be read means another try.
    std::error_code ec;
    const auto status = std::filesystem::status(marker, ec);
    if (!ec && std::filesystem::exists(status))
        return;

    if (auto enabled = app->autostart_enable(); enabled) {
        log_out("[setup] 开机启动已默认开启");
        // The tray was made just before with the mark off; it must not show start at logon
        // off while it is on (a click would then turn it off instead of on).
        (void)app->set_checked(kTrayAutostart, true);
    } else {
        log_err(fmt::format("[setup] 开机启动开启失败: {}", enabled.error().message));
    }

    if (auto created = create_desktop_shortcut(app); created)
        log_out("[setup] 桌面快捷方式已创建");
    else
        log_err(fmt::format("[setup] 桌面快捷方式创建失败: {}", created.error().message));

    write_marker(marker);
}

}  // namespace dorvexa::shell
