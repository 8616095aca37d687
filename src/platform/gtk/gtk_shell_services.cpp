// The application-level, service and system operations of GtkShell.

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/app_lifecycle.h"
#include "platform/gtk/desktop/browser_opener.h"
#include "platform/gtk/desktop/xdg_dirs.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/message_dialog.h"
#include "platform/gtk/system_linux.h"

namespace dorvexa::platform::gtk {
namespace {

// How long a worker that asked for the exit waits for the main thread to carry it out
// before it ends the process itself (without saving the window state).
constexpr auto kExitHandOverLimit = std::chrono::seconds(10);

}  // namespace

// --- application -----------------------------------------------------------------------------

Result<void> GtkShell::remove_app_menu() {
    // GTK windows here carry no menu bar: there is nothing to remove.
    return {};
}

const std::optional<RgbaImage>& GtkShell::default_window_icon() const {
    return m_context.default_window_icon;
}

Result<std::filesystem::path> GtkShell::app_data_dir() const {
    return m_app_data_dir;
}

std::string GtkShell::package_version() const {
    return m_context.package_info.version.to_string();
}

void GtkShell::app_exit(int code) {
    leave(code, false);
}

void GtkShell::app_restart() {
    leave(0, true);
}

void GtkShell::leave(int code, bool restart) {
    if (m_main_thread.is_current())
        leave_now(code, restart);
    // The window state is GTK's to read, on the main thread: hand the exit over to it.
    auto posted = m_main_thread.post([weak = weak_from_this(), code, restart] {
        if (auto self = weak.lock())
            self->leave_now(code, restart);
        restart ? restart_process() : end_process(code);
    });
    if (posted)
        std::this_thread::sleep_for(kExitHandOverLimit);
    log_err(
        "[shell] the main loop did not carry out the exit; leaving without saving the window "
        "state");
    restart ? restart_process() : end_process(code);
}

void GtkShell::leave_now(int code, bool restart) {
    m_main_thread.close();
    if (m_hooks.before_exit) {
        try {
            m_hooks.before_exit();
        } catch (const std::exception& e) {
            log_err(fmt::format("[shell] saving the window state failed: {}", e.what()));
        }
    }
    restart ? restart_process() : end_process(code);
}

// --- services of this backend ------------------------------------------------------------------

Result<void> GtkShell::open_in_browser(const std::string& url) {
    if (!m_opener_registered)
        return fail("open_in_browser: the opener service is not registered");
    if (auto checked = check_browser_address(url); !checked)
        return checked;
    if (m_main_thread.is_current()) {
        launch_in_browser(url);
        return {};
    }
    return m_main_thread.post([url] { launch_in_browser(url); });
}

bool GtkShell::show_message_dialog(const MessageDialog& dialog) {
    if (!m_dialogs_registered) {
        log_err("[shell] show_message_dialog: the dialog service is not registered");
        return false;
    }
    if (m_main_thread.is_current()) {
        // The main thread would wait for an answer that only its own loop can deliver.
        log_err("[shell] show_message_dialog refused on the main thread: \"" + dialog.title + "\"");
        return false;
    }
    // No answer (the loop ended with the dialog open) counts as a refusal.
    auto accepted = post_and_wait<bool>(
        [this](MainThreadTask task) { return m_main_thread.post(std::move(task)); },
        [dialog](Reply<bool> reply) { present_message_dialog(dialog, reply); });
    if (!accepted) {
        log_err("[shell] show_message_dialog: " + accepted.error().message);
        return false;
    }
    return *accepted;
}

// --- services provided by other parts of the backend, wired in as they land
// -----------------------

// register_url_scheme, show_notification, autostart_*, create_tray_icon and set_checked:
// gtk_shell_desktop.cpp.

Result<void> GtkShell::enable_updater() {
    UpdaterSystem system{
        .temp_dir = [] { return temporary_dir(); },
        .run_and_wait = [](const ProcessSpec& spec) { return run_child(spec); },
        .find_program = [](const std::string& name) { return find_program(name); },
        .is_privileged = [] { return ::geteuid() == 0; },
    };
    http::ClientOptions http;
    http.proxy_lookup =
        [weak = weak_from_this()](const std::string& url) -> Result<std::vector<std::string>> {
        if (auto self = weak.lock())
            return self->proxies_for(url);
        return fail("the shell is gone");
    };
    auto service =
        updater_service_from_settings(m_context.config.plugin_settings("updater"),
                                      package_version(), std::move(system), std::move(http));
    if (!service)
        return std::unexpected(service.error());
    m_updater.emplace(std::move(*service));
    return {};
}

Result<Updater> GtkShell::build_updater(
    std::optional<std::vector<std::string>> replacement_endpoints) {
    if (!m_updater)
        return fail("build_updater: the updater service is not registered");
    return m_updater->build_updater(std::move(replacement_endpoints));
}

Result<std::optional<ReleaseInfo>> GtkShell::updater_check(const Updater& updater) {
    if (!m_updater)
        return fail("updater_check: the updater service is not registered");
    return m_updater->check(updater);
}

Result<void> GtkShell::install_release(const Updater& updater, const ReleaseInfo& release,
                                       const ChunkCallback& on_chunk,
                                       const FinishCallback& on_finish) {
    if (!m_updater)
        return fail("install_release: the updater service is not registered");
    return m_updater->install(updater, release, on_chunk, on_finish);
}

// --- system ------------------------------------------------------------------------------------

std::filesystem::path GtkShell::temp_dir() const {
    return temporary_dir();
}

Result<std::filesystem::path> GtkShell::current_exe() const {
    return running_executable();
}

std::optional<std::string> GtkShell::env(const std::string& name) const {
    return environment_value(name);
}

Result<std::vector<std::string>> GtkShell::proxies_for(const std::string& url) const {
    // GIO's default resolver is the web view's too (through libsoup): with GNOME's settings
    // (glib-networking's module, on an XDG_CURRENT_DESKTOP of GNOME) or libproxy, otherwise
    // the proxy environment variables. Safe from any thread; the call may block a while for
    // a PAC script, which is why only workers ask.
    GErrorPtr error;
    const GStrvPtr proxies(
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, into(error)));
    if (!proxies)
        return fail(fmt::format("the proxy resolver failed for {}: {}", url,
                                error_text(error.get(), "no answer")));
    std::vector<std::string> answer;
    for (gchar** p = proxies.get(); *p != nullptr; ++p)
        answer.emplace_back(*p);
    return answer;
}

Result<ProcessOutput> GtkShell::run_process(const ProcessSpec& spec) {
    return run_child(spec);
}

Result<void> GtkShell::spawn_process(const ProcessSpec& spec) {
    return spawn_detached_child(spec);
}

}  // namespace dorvexa::platform::gtk
