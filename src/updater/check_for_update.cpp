/*
 * Chooses and runs one update check: a copy whose executable folder passes a write probe goes to
 * the portable path, every other copy to the installer path through the shell's updater service.
 * The installer path may take its endpoint from an environment variable and reads a forced flag
 * from the manifest's min_version. It asks the user unless auto-install is set, reports download
 * progress into an optional progress window, and restarts after a successful install. Failures
 * after the check are logged and shown, not returned.
 */
#include "updater/check_for_update.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/url.h"
#include "base/utf8_text.h"
#include "base/whole_file.h"
#include "updater/download_progress.h"
#include "updater/portable_update.h"
#include "updater/progress_window.h"
#include "updater/update_dialogs.h"
#include "updater/version_rules.h"

namespace dorvexa::updater {

bool folder_is_writable(const std::filesystem::path& folder) {
    const auto probe = folder / kWriteProbeName;
    // Created exclusively, so a link planted under the name is never written through.
    bool created = bool(create_file_exclusively(probe, "1", 0600));
    // A failed status query reads as no file, so the cleanup below is skipped; failed removals are
    // ignored as well.
    std::error_code ignored;
    const auto status = std::filesystem::symlink_status(probe, ignored);
    if (!created && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        // A probe left by a copy that was killed, or a link: removing the name never touches
        // what a link points at. A folder of that name is nobody's probe and stays.
        std::filesystem::remove(probe, ignored);
        created = bool(create_file_exclusively(probe, "1", 0600));
    }
    // Still not created after the one retry, so the folder counts as not writable and the copy
    // takes the installer path.
    if (!created)
        return false;
    std::filesystem::remove(probe, ignored);
    return true;
}

std::optional<std::string> manifest_min_version(const Json& raw_manifest) {
    if (!raw_manifest.is_object())
        return std::nullopt;
    auto it = raw_manifest.find("min_version");
    if (it == raw_manifest.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool installer_forced_flag(const std::string& current_version,
                           const std::optional<std::string>& min_version) {
    if (!min_version)
        return false;
    auto current = parse_installer_version(current_version);
    auto min = parse_installer_version(*min_version);
    // An unparsable version on either side never forces an update; the ordinary prompt is shown
    // instead.
    if (!current || !min)
        return false;
    return is_forced_update(*min, *current);
}

Result<void> run_installer_update(const platform::ShellHandle& app, bool silent) {
    std::optional<std::vector<std::string>> endpoints;
    // An empty value, or one that is not valid UTF-8, is ignored and the updater keeps its own
    // endpoints. A value that fails to parse as a URL ends the check with an error.
    if (auto value = app->env(kEndpointVariable);
        value && !value->empty() && validate_utf8(*value)) {
        auto url = parse_url(*value);
        if (!url)
            return std::unexpected(url.error());
        endpoints = std::vector<std::string>{url->text};
    }
    auto updater = app->build_updater(std::move(endpoints));
    if (!updater)
        return std::unexpected(updater.error());
    auto release = app->updater_check(*updater);
    if (!release)
        return std::unexpected(release.error());
    // The check succeeded but found no release, which means the copy is up to date; this is
    // announced only when not silent.
    if (!*release) {
        if (!silent)
            (void)app->show_message_dialog(up_to_date_dialog());
        return {};
    }
    const platform::ReleaseInfo& info = **release;

    const auto min_version = manifest_min_version(info.raw_manifest);
    const bool forced = installer_forced_flag(info.current_version, min_version);
    log_out(fmt::format("[updater] 检查完成：{} → {}（min_version={}，强制={}）",
                        cut_text(info.current_version, kMaxVersionChars),
                        cut_text(info.version, kMaxVersionChars),
                        debug_form(cut_optional(min_version, kMaxVersionChars)), forced));
    const std::string notes = info.notes ? *info.notes : std::string(kNoNotes);

    // Only the exact value "1" skips the prompt; any other value or none asks first, and declining
    // ends in success.
    if (app->env(kAutoInstallVariable) != std::optional<std::string>("1")) {
        const bool accepted =
            forced ? app->show_message_dialog(forced_update_dialog(info.version, notes))
                   : app->show_message_dialog(
                         update_available_dialog(info.version, info.current_version, notes));
        if (!accepted)
            return {};
    }

    // The window may fail to open; progress then goes only to the log, because both callbacks
    // check it.
    const std::optional<platform::Window> window = open_progress_window(app, info.version);
    auto state = ProgressReportState::starting_at(ProgressClock::now());
    const platform::ChunkCallback on_chunk = [&](std::size_t length,
                                                 std::optional<std::uint64_t> total) {
        state.downloaded += length;
        report_download_progress(state, app, window, state.downloaded, total);
        log_out(fmt::format("[updater] 下载进度 {}/{}", state.downloaded, total.value_or(0)));
    };
    const platform::FinishCallback on_finish = [&] {
        if (window)
            (void)app->eval_in_window(*window, std::string(kSetInstallingScript));
        log_out("[updater] 下载完成，开始安装…");
    };

    auto installed = app->install_release(*updater, info, on_chunk, on_finish);
    if (installed) {
        log_out("[updater] 安装完成，即将重启…");
        app->app_restart();
        return {};  // app_restart does not return
    }
    // A failed install is logged, the window is closed and a dialog is shown even when silent, and
    // the check still ends in success.
    log_out(
        fmt::format("[updater] 升级失败: {}", cut_text(installed.error().message, kMaxErrorChars)));
    if (window)
        (void)app->close_window(*window);
    (void)app->show_message_dialog(installer_failure_dialog(installed.error().message));
    return {};
}

Result<void> check_for_update(const platform::ShellHandle& app, bool silent,
                              const UpdateConfig& config) {
    // Without a current executable or a parent folder, the copy takes the installer path.
    if (auto exe = app->current_exe();
        exe && exe->has_parent_path() && folder_is_writable(exe->parent_path())) {
        run_portable_update(app, silent, config);
        return {};
    }
    return run_installer_update(app, silent);
}

Result<void> check_for_update(const platform::ShellHandle& app, bool silent) {
    return check_for_update(app, silent, compiled_update_config());
}

}  // namespace dorvexa::updater
