/*
 * Checks the message dialogs of the update flow. Each builder fills a platform::MessageDialog with
 * a title, a kind, a message and optional confirm and cancel labels. cut_text shortens outside
 * texts to a character limit and appends kCutMark. The tests pin the exact texts and the kind for
 * each outcome, and they check that oversized versions, notes and errors keep every message under
 * a fixed bound.
 */
#include "updater/update_dialogs.h"

#include <gtest/gtest.h>

namespace dorvexa::updater {
namespace {

using platform::DialogKind;

TEST(UpdateDialogs, HaveTheirTitlesKindsTextsAndButtons) {
    struct Case {
        platform::MessageDialog dialog;
        std::string title;
        DialogKind kind;
        std::string message;
        std::optional<std::string> ok;
        std::optional<std::string> cancel;
    };
    // Only the update offer has both labels, and the forced dialog has only a confirm label; the
    // up-to-date and failure dialogs have none. Empty notes in the forced dialog leave its message
    // ending in two line breaks.
    const Case cases[] = {
        {up_to_date_dialog(), "软件更新", DialogKind::info, "当前已是最新版本。", std::nullopt,
         std::nullopt},
        {update_available_dialog("0.2.0", "0.1.8", "修复若干问题"), "软件更新", DialogKind::info,
         "发现新版本 0.2.0（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？", "立即安装",
         "稍后再说"},
        {forced_update_dialog("0.2.0", ""), "必须更新", DialogKind::warning,
         "当前版本过低，需升级到 0.2.0 后才能继续使用\n\n", "立即升级", std::nullopt},
        {installer_failure_dialog("boom"), "软件更新", DialogKind::error,
         "升级失败：boom\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。", std::nullopt,
         std::nullopt},
        {portable_failure_dialog("boom"), "软件更新", DialogKind::error,
         "检查更新失败：boom\n\n请稍后重试，或到官网重新下载最新版。", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.dialog.title, c.title);
        EXPECT_EQ(c.dialog.kind, c.kind) << c.message;
        EXPECT_EQ(c.dialog.message, c.message);
        EXPECT_EQ(c.dialog.ok_label, c.ok) << c.message;
        EXPECT_EQ(c.dialog.cancel_label, c.cancel) << c.message;
    }
    EXPECT_EQ(kNoNotes, "（无更新说明）");
}

TEST(UpdateDialogs, CutTextsKeepWholeCharactersAndMarkTheCut) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    // Limits count characters, not bytes: six three-byte characters fit a limit of 6, a limit of 2
    // keeps two of them, and the four-byte emoji is kept whole after a, never split. A text no
    // longer than the limit gets no mark, while a limit of 0 leaves only the mark.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + std::string(kCutMark)},
        {"修复若干问题", 6, "修复若干问题"},
        {"修复若干问题", 2, "修复" + std::string(kCutMark)},
        {"a😀b", 2, "a😀" + std::string(kCutMark)},
        {"abc", 0, std::string(kCutMark)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_text(c.text, c.max), c.cut) << c.text << " / " << c.max;
}

TEST(UpdateDialogs, ManifestTextsAreCutInEveryDialog) {
    const std::string notes(100000, 'n');
    // The version is over two mebibytes and appears twice in the offer, as the new and the current
    // version, which is why the bound counts kMaxVersionChars twice, with 200 bytes of slack for
    // the fixed wording.
    const std::string version = "0.2.0+" + std::string(2 * 1024 * 1024, 'b');
    const std::string error(50000, 'e');
    const platform::MessageDialog dialogs[] = {
        update_available_dialog(version, version, notes),
        forced_update_dialog(version, notes),
        installer_failure_dialog(error),
        portable_failure_dialog(error),
    };
    for (const auto& d : dialogs) {
        EXPECT_LT(d.message.size(), kMaxNotesChars + 2 * kMaxVersionChars + kMaxErrorChars + 200);
        EXPECT_NE(d.message.find(kCutMark), std::string::npos) << d.title;
    }
    // A text of exactly kMaxNotesChars is kept whole, so cutting starts only past the limit.
    EXPECT_EQ(update_available_dialog("0.2.0", "0.1.8", std::string(kMaxNotesChars, 'n'))
                  .message.find(kCutMark),
              std::string::npos)
        << "a text at the limit is whole";
}

}  // namespace
}  // namespace dorvexa::updater
