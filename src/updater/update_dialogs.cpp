/*
 * Builds the update message dialogs. Every version, note and error text passes through cut_text
 * first, so an overlong text is cut at a fixed number of UTF-8 characters and given a mark. A
 * shared helper fills the title, kind and message. The available and forced dialogs then set their
 * own button labels.
 */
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

std::string cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // The check runs only at the first byte of the character past the limit. A text of exactly
        // max_chars characters therefore comes back whole, and no multi-byte character is ever
        // split. For "aéb" at 2, where é is C3 A9, the b at byte 3 triggers the cut, giving "aé"
        // plus the mark.
        if (chars == max_chars) {
            std::string cut(text.substr(0, i));
            cut += kCutMark;
            return cut;
        }
        ++chars;
    }
    return std::string(text);
}

std::optional<std::string> cut_optional(const std::optional<std::string>& text,
                                        std::size_t max_chars) {
    // An absent text stays absent instead of becoming an empty string.
    if (!text)
        return std::nullopt;
    return cut_text(*text, max_chars);
}

platform::MessageDialog up_to_date_dialog() {
    return dialog(kUpdateTitle, platform::DialogKind::info, "当前已是最新版本。");
}

platform::MessageDialog update_available_dialog(std::string_view version, std::string_view current,
                                                std::string_view notes) {
    auto d =
        dialog(kUpdateTitle, platform::DialogKind::info,
               fmt::format("发现新版本 {}（当前 {}）\n\n{}\n\n是否立即下载并安装？",
                           cut_text(version, kMaxVersionChars), cut_text(current, kMaxVersionChars),
                           cut_text(notes, kMaxNotesChars)));
    d.ok_label = "立即安装";
    d.cancel_label = "稍后再说";
    return d;
}

platform::MessageDialog forced_update_dialog(std::string_view version, std::string_view notes) {
    auto d =
        dialog("必须更新", platform::DialogKind::warning,
               fmt::format("当前版本过低，需升级到 {} 后才能继续使用\n\n{}",
                           cut_text(version, kMaxVersionChars), cut_text(notes, kMaxNotesChars)));
    d.ok_label = "立即升级";
    return d;
}

platform::MessageDialog installer_failure_dialog(std::string_view error) {
    return dialog(
        kUpdateTitle, platform::DialogKind::error,
        fmt::format("升级失败：{}\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。",
                    cut_text(error, kMaxErrorChars)));
}

platform::MessageDialog portable_failure_dialog(std::string_view error) {
    return dialog(kUpdateTitle, platform::DialogKind::error,
                  fmt::format("检查更新失败：{}\n\n请稍后重试，或到官网重新下载最新版。",
                              cut_text(error, kMaxErrorChars)));
}

}  // namespace dorvexa::updater
