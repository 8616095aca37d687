#include "shell/first_run.h"

#include <fstream>

#include <fmt/format.h>

#include "base/log.h"
#include "base/whole_file.h"
#include "shell/desktop_shortcut.h"
#include "shell/tray.h"

namespace dorvexa::shell {
namespace {

constexpr std::string_view kMarkerContent = "1";

// A marker that cannot be written is no failure of the setup: the next start tries again.
void write_marker(const std::filesystem::path& marker) {
    if (!create_private_folders(marker.parent_path()))
        return;
    // Atomic: a kill or a full disk mid-write leaves no marker rather than an empty one.
    (void)replace_file_atomically(marker, kMarkerContent, 0600);
}

// Only the whole content counts: an empty or cut-short marker (an older program killed at
// the write, a full disk) means the first-run actions never completed their record.
bool marker_is_present(const std::filesystem::path& marker) {
    std::ifstream in(marker, std::ios::binary);
    if (!in)
        return false;
    char content[2] = {};
    in.read(content, sizeof content);
    return in.gcount() == 1 && content[0] == kMarkerContent[0];
}

}  // namespace

void perform_first_run_actions(const platform::ShellHandle& app) {
    const auto data_dir = app->app_data_dir();
    if (!data_dir)
        return;
    const std::filesystem::path marker = *data_dir / kFirstRunMarker;
    if (marker_is_present(marker))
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
