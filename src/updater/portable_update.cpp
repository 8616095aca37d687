#include "updater/portable_update.h"

#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/minisign.h"
#include "base/utf8_text.h"
#include "base/whole_file.h"
#include "base/zip_archive.h"
#include "updater/download_progress.h"
#include "updater/portable_manifest.h"
#include "updater/progress_window.h"
#include "updater/update_dialogs.h"
#include "updater/version_rules.h"

namespace dorvexa::updater {
namespace {

Result<void> check_signature(const UpdateConfig& config, const UpdateManifest& manifest,
                             const std::vector<std::uint8_t>& package) {
    auto key_text = decode_base64_text(config.public_key);
    if (!key_text)
        return std::unexpected(key_text.error());
    auto signature_text = decode_base64_text(manifest.signature);
    if (!signature_text)
        return std::unexpected(signature_text.error());
    auto key = minisign::parse_public_key(*key_text);
    if (!key)
        return std::unexpected(key.error());
    auto signature = minisign::parse_signature(*signature_text);
    if (!signature)
        return std::unexpected(signature.error());
    if (auto verified = minisign::verify(*key, *signature, package); !verified)
        return fail(fmt::format("更新包签名校验失败: {}", verified.error().message));
    return {};
}

Result<std::vector<std::uint8_t>> extract_executable(const PortableTarget& target,
                                                     const std::vector<std::uint8_t>& package,
                                                     std::string_view executable_file_name) {
    auto archive = ZipArchive::open(package);
    if (!archive)
        return fail(fmt::format("更新包解压失败: {}", archive.error().message));
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto name = archive->entry_name(i);
        if (!name)
            return std::unexpected(name.error());
        if (target.is_executable_entry(*name, executable_file_name))
            return archive->read_entry(i);
    }
    return fail("更新包中未找到 exe");
}

// Steps 12 to 14: the new executable and the script beside the running one, then the
// script started. The running executable itself is left alone: the script replaces it
// only after the program has ended, and only with the complete file written here.
Result<void> hand_over(const platform::ShellHandle& app, const PortableTarget& target,
                       const std::vector<std::uint8_t>& executable_bytes,
                       const std::filesystem::path& exe) {
    const auto folder = exe.parent_path();
    if (folder.empty())
        return fail("无法定位程序目录");
    const auto new_executable = folder / target.new_executable_name;
    const auto script = folder / target.script_name;

    if (auto written = write_whole_file(new_executable, executable_bytes); !written)
        return written;
    if (target.new_executable_needs_exec_bit) {
        using std::filesystem::perms;
        std::error_code ec;
        std::filesystem::permissions(new_executable,
                                     perms::owner_all | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec,
                                     ec);
        if (ec)
            return fail(fmt::format("cannot make {} executable: {}", new_executable.string(),
                                    ec.message()));
    }
    if (auto written = write_whole_file(script, target.script(new_executable, exe, script));
        !written)
        return written;
    return app->spawn_process(target.launch(script));
}

struct PortableRun {
    const platform::ShellHandle& app;
    bool silent;
    const UpdateConfig& config;
    std::optional<platform::Window> window;

    Result<void> run() {
        const PortableTarget& target = *config.portable_target;
        // The desktop's proxy for each address, as the web view has it.
        http::ClientOptions options = config.http;
        if (!options.proxy_lookup)
            options.proxy_lookup = [shell = app](const std::string& url) { return shell->proxies_for(url); };
        http::Client client(options);

        auto body = client.get(config.portable_manifest_url);
        if (!body)
            return std::unexpected(body.error());
        auto manifest = parse_portable_manifest(to_utf8_lossy(*body), target.platform_key,
                                                target.missing_entry_message);
        if (!manifest)
            return std::unexpected(manifest.error());

        auto current = SemVer::parse(app->package_version());
        if (!current)
            return fail(fmt::format("当前版本解析失败: {}", current.error().message));
        const std::string remote_text = [&] {
            std::string_view v = manifest->version;
            while (v.starts_with('v'))
                v.remove_prefix(1);
            return std::string(v);
        }();
        auto remote = SemVer::parse(remote_text);
        if (!remote)
            return fail(fmt::format("远端版本解析失败: {}", remote.error().message));

        const bool has_update = *remote > *current;
        std::optional<SemVer> min;
        if (manifest->min_version)
            if (auto parsed = SemVer::parse(*manifest->min_version))
                min = *parsed;
        const bool forced = is_forced_update(min, *current);
        log_out(fmt::format("[updater] 便携版检查：{} → {}（min_version={}，强制={}）",
                            current->to_string(), remote->to_string(),
                            debug_form(manifest->min_version), forced));

        const std::string notes = manifest->notes ? *manifest->notes : std::string(kNoNotes);
        if (!has_update && !forced) {
            if (!silent)
                (void)app->show_message_dialog(up_to_date_dialog());
            return {};
        }
        const bool accepted =
            forced ? app->show_message_dialog(forced_update_dialog(remote->to_string(), notes))
                   : app->show_message_dialog(
                         update_available_dialog(remote->to_string(), current->to_string(), notes));
        if (!accepted)
            return {};

        window = open_progress_window(app, remote_text);

        std::vector<std::uint8_t> package;
        std::optional<std::uint64_t> total;
        auto state = ProgressReportState::starting_at(ProgressClock::now());
        http::StreamHandlers handlers;
        handlers.on_head = [&](const http::ResponseHead& head) {
            total = head.content_length;
            // The stated length only sizes the buffer; a server's word is capped.
            if (total)
                package.reserve(
                    static_cast<std::size_t>(std::min<std::uint64_t>(*total, 1ull << 30)));
        };
        handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
            package.insert(package.end(), chunk.begin(), chunk.end());
            report_download_progress(state, app, window, package.size(), total);
        };
        if (auto downloaded = client.get_streamed(manifest->url, handlers); !downloaded)
            return std::unexpected(downloaded.error());

        if (auto verified = check_signature(config, *manifest, package); !verified)
            return verified;
        if (window)
            (void)app->eval_in_window(*window, std::string(kSetInstallingScript));

        auto exe = app->current_exe();
        if (!exe)
            return std::unexpected(exe.error());
        auto executable_bytes = extract_executable(target, package, exe->filename().string());
        if (!executable_bytes)
            return std::unexpected(executable_bytes.error());
        // The package is no longer needed; give its memory back before the files are written.
        std::vector<std::uint8_t>().swap(package);

        if (auto handed = hand_over(app, target, *executable_bytes, *exe); !handed)
            return handed;
        log_out("[updater] 便携版升级完成，即将重启…");
        app->app_exit(0);
        return {};  // app_exit does not return; this only keeps the compiler content
    }
};

}  // namespace

void run_portable_update(const platform::ShellHandle& app, bool silent,
                         const UpdateConfig& config) {
    PortableRun update{app, silent, config, std::nullopt};
    auto done = update.run();
    if (done)
        return;
    log_out(fmt::format("[updater] 便携版更新失败: {}", done.error().message));
    // The progress page has no control of its own that closes it: a failure must not leave
    // it on top of the desktop.
    if (update.window)
        (void)app->close_window(*update.window);
    if (!silent)
        (void)app->show_message_dialog(portable_failure_dialog(done.error().message));
}

void run_portable_update(const platform::ShellHandle& app, bool silent) {
    run_portable_update(app, silent, compiled_update_config());
}

}  // namespace dorvexa::updater
