#include "updater/update_dialogs.h"

#include <fmt/format.h>

namespace dorvexa::updater {
namespace {

constexpr const char* kUpdateTitle = "软件更新";

platform::MessageDialog dialog(std::string title, platform::DialogKind kind, std::string message) {
    platform::MessageDialog d;
    d.title = std::move(title);
    d.kind = kind;
    d.message = std::move(message);
    return d;
}

}  // namespace

platform::MessageDialog up_to_date_dialog() {
    return dialog(kUpdateTitle, platform::DialogKind::info, "当前已是最新版本。");
}

platform::MessageDialog update_available_dialog(std::string_view version, std::string_view current,
                                                std::string_view notes) {
    auto d = dialog(kUpdateTitle, platform::DialogKind::info,
                    fmt::format("发现新版本 {}（当前 {}）\n\n{}\n\n是否立即下载并安装？", version,
                                current, notes));
    d.ok_label = "立即安装";
    d.cancel_label = "稍后再说";
    return d;
}

platform::MessageDialog forced_update_dialog(std::string_view version, std::string_view notes) {
    auto d = dialog("必须更新", platform::DialogKind::warning,
                    fmt::format("当前版本过低，需升级到 {} 后才能继续使用\n\n{}", version, notes));
    d.ok_label = "立即升级";
    return d;
}

platform::MessageDialog installer_failure_dialog(std::string_view error) {
    return dialog(
        kUpdateTitle, platform::DialogKind::error,
        fmt::format("升级失败：{}\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。",
                    error));
}

platform::MessageDialog portable_failure_dialog(std::string_view error) {
    return dialog(kUpdateTitle, platform::DialogKind::error,
                  fmt::format("检查更新失败：{}\n\n请稍后重试，或到官网重新下载最新版。", error));
}

}  // namespace dorvexa::updater
