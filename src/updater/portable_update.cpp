#include "updater/portable_update.h"

#include <filesystem>
#include <optional>
#include <random>
#include <span>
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
                             std::span<const std::uint8_t> package) {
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

// The files of one hand-over bear a suffix of their own, so that a second hand-over at the same
// time writes other files; each is written whole under a temporary name, then moved into place
// in one step (replace_file_atomically), so the script never finds half a file.
std::string hand_over_suffix() {
    std::random_device random;
    return fmt::format("{:08x}{:08x}", random(), random());
}

// `name` with the suffix before its extension: "dorvexa_update_new-0123abcd4567ef89.exe".
std::filesystem::path own_name(const std::filesystem::path& folder, std::string_view name,
                               std::string_view suffix) {
    const std::filesystem::path base(name);
    return folder / fmt::format("{}-{}{}", base.stem().string(), suffix, base.extension().string());
}

// The entry goes to the file as it is inflated: a second copy of a package-sized executable
// in memory would double the update's peak. A failed read (a bad CRC is only known at the
// end) leaves no file behind.
Result<void> write_executable(const ZipArchive& archive, std::uint64_t index,
                              const std::filesystem::path& destination, unsigned mode,
                              std::uint64_t max_bytes) {
    auto file = StreamedFile::create(destination, mode);
    if (!file)
        return std::unexpected(file.error());
    if (auto read = archive.read_entry_to(
            index, max_bytes,
            [&](std::span<const std::uint8_t> piece) { return file->write(piece); });
        !read)
        return read;
    return file->finish();
}

// Steps 12 to 14: the new executable and the script beside the running one, then the
// script started. The running executable itself is left alone: the script replaces it
// only after the program has ended, and only with the complete file written here.
Result<void> hand_over(const platform::ShellHandle& app, const PortableTarget& target,
                       const ZipArchive& archive, std::uint64_t executable_entry,
                       const std::filesystem::path& exe, std::uint64_t max_entry_bytes) {
    const auto folder = exe.parent_path();
    if (folder.empty())
        return fail("无法定位程序目录");
    const std::string suffix = hand_over_suffix();
    const auto new_executable = own_name(folder, target.new_executable_name, suffix);
    const auto script = own_name(folder, target.script_name, suffix);

    // The folder passed the write probe and may be open to others too: nothing is written
    // through a link planted there, nor over another user's file.
    if (auto written =
            write_executable(archive, executable_entry, new_executable,
                             target.new_executable_needs_exec_bit ? 0755 : 0644, max_entry_bytes);
        !written)
        return written;
    if (auto written =
            replace_file_atomically(script, target.script(new_executable, exe, script), 0644);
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
            options.proxy_lookup = [shell = app](const std::string& url) {
                return shell->proxies_for(url);
            };
        http::Client client(options);

        auto body = client.get(config.portable_manifest_url, config.limits.manifest_bytes);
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
                            cut_text(current->to_string(), kMaxVersionChars),
                            cut_text(remote->to_string(), kMaxVersionChars),
                            debug_form(cut_optional(manifest->min_version, kMaxVersionChars)),
                            forced));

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

        http::BodyBuffer package;
        std::optional<std::uint64_t> total;
        auto state = ProgressReportState::starting_at(ProgressClock::now());
        http::StreamHandlers handlers;
        handlers.max_body_bytes = config.limits.package_bytes;
        handlers.on_head = [&](const http::ResponseHead& head) {
            total = head.content_length;
            // Within the cap, checked before this runs.
            if (total)
                package.reserve(std::min<std::uint64_t>(*total, config.limits.package_bytes));
        };
        handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
            package.append(chunk);
            report_download_progress(state, app, window, package.size(), total);
        };
        if (auto downloaded = client.get_streamed(manifest->url, handlers); !downloaded)
            return std::unexpected(downloaded.error());

        if (auto verified = check_signature(config, *manifest, package.bytes()); !verified)
            return verified;
        if (window)
            (void)app->eval_in_window(*window, std::string(kSetInstallingScript));

        auto exe = app->current_exe();
        if (!exe)
            return std::unexpected(exe.error());
        auto archive = ZipArchive::open(package.bytes());
        if (!archive)
            return fail(fmt::format("更新包解压失败: {}", archive.error().message));
        auto entry = find_executable_entry(target, *archive);
        if (!entry)
            return std::unexpected(entry.error());
        if (!*entry)
            return fail(std::string(target.no_executable_message));
        // The package stays in memory until the executable is written: it is read from there.
        if (auto handed =
                hand_over(app, target, *archive, **entry, *exe, config.limits.package_bytes);
            !handed)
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
    log_out(fmt::format("[updater] 便携版更新失败: {}",
                        cut_text(done.error().message, kMaxErrorChars)));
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
