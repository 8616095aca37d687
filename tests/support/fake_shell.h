#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "platform/shell.h"

namespace dorvexa::testing {

// Thrown by the fake's app_exit and app_restart, which must not return.
struct FakeExit {
    int code;
    bool restart;
};

struct FakeWindow {
    platform::WindowDescription description;
    platform::Window handle;
    std::string url;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool closed = false;
    std::optional<platform::PhysicalPosition> position;
    std::vector<std::string> navigations;  // addresses the program navigated to (allowed ones)
    std::vector<std::string> scripts;      // scripts evaluated in it
};

// An in-memory platform. Windows are records; navigations and page loads are driven by the
// test; dialogs answer from a script; processes, notifications and exits are recorded.
// It runs a main thread of its own: handlers and posted tasks run there, as on a real shell.
class FakeShell final : public platform::Shell, public std::enable_shared_from_this<FakeShell> {
  public:
    FakeShell();
    ~FakeShell() override;

    // Every shell made here drops its handlers when the running test ends (see
    // release_handlers), so that the handles they hold do not keep it alive for ever.
    static std::shared_ptr<FakeShell> create();
    platform::ShellHandle handle() { return platform::ShellHandle(shared_from_this()); }

    // --- driving it from a test ----------------------------------------------------
    // Drops the windows, event listeners, tray and updater hooks with every handler in them.
    // The program's handlers hold clones of the shell's handle, a cycle that would otherwise
    // never be freed.
    void release_handlers();
    // Runs `fn` on the fake main thread and waits for it.
    void on_main(const std::function<void()>& fn);
    // Waits until every task posted so far has run.
    void drain();
    // Tasks posted to the main thread that have not started yet.
    std::size_t queued_tasks() const;
    // A navigation that the user or the page starts: asks the window's navigation
    // handler; when allowed, the window's address becomes `url` and a load starts.
    platform::NavigationDecision user_navigates(const std::string& label, const std::string& url);
    // The current load of the window finishes with a page loaded.
    void finish_load(const std::string& label);
    // The user closes the window with its close control: the window-event hook decides,
    // and the window closes unless it prevented that.
    void request_close(const std::string& label, const platform::WindowEventHook& hook);
    void choose_tray_entry(const std::string& id);
    void tray_event(const platform::TrayEvent& event);

    // Snapshots (thread-safe copies).
    std::optional<FakeWindow> window(const std::string& label) const;
    std::vector<FakeWindow> all_windows() const;
    std::vector<platform::MessageDialog> dialogs() const;
    std::vector<std::pair<std::string, std::string>> notifications() const;
    std::vector<std::string> opened_in_browser() const;
    std::vector<std::string> registered_schemes() const;
    std::vector<platform::ProcessSpec> processes_run() const;
    std::vector<platform::ProcessSpec> processes_spawned() const;
    std::optional<platform::TrayIconSpec> tray() const;
    std::map<std::string, bool> checked_marks() const;
    int remove_app_menu_calls() const;
    bool autostart_enabled() const;
    std::vector<platform::DesktopShortcut> desktop_shortcuts() const;

    // --- scripting it ----------------------------------------------------------------
    // Answers for show_message_dialog, in order; when they run out, dialogs are declined.
    void answer_dialogs(std::vector<bool> answers);
    void set_monitor(std::optional<platform::Monitor> monitor);
    void fail_monitor_query(std::optional<std::string> error);
    void fail_set_position(std::optional<std::string> error);
    void set_app_data_dir(std::optional<std::filesystem::path> dir);
    void set_temp_dir(std::filesystem::path dir);
    void set_current_exe(std::optional<std::filesystem::path> exe);
    void set_env(const std::string& name, std::optional<std::string> value);
    void set_proxies(Result<std::vector<std::string>> proxies);
    std::vector<std::string> proxy_lookups() const;
    void set_default_window_icon(std::optional<RgbaImage> icon);
    void set_autostart(bool enabled);
    // By default "deep-link" carries the compiled document (one scheme, "kelmora").
    void set_plugin_settings(const std::string& service, std::optional<Json> settings);
    // Failures the next calls of a service report (nullopt: succeed).
    void fail_autostart_query(std::optional<std::string> error);
    void fail_autostart_change(std::optional<std::string> error);
    void fail_register_url_scheme(std::optional<std::string> error);
    void fail_open_in_browser(std::optional<std::string> error);
    void fail_notifications(std::optional<std::string> error);
    void fail_remove_app_menu(std::optional<std::string> error);
    void fail_build_window(const std::string& label, std::optional<std::string> error);
    void fail_window_url(std::optional<std::string> error);
    void fail_tray(std::optional<std::string> error);
    void fail_desktop_shortcut(std::optional<std::string> error);
    void fail_spawn(std::optional<std::string> error);
    void fail_run_on_main_thread(std::optional<std::string> error);
    // What run_process answers (or fails with).
    void set_process_result(Result<platform::ProcessOutput> result);

    // The updater service: by default it answers with an error; tests plug in their own.
    struct UpdaterHooks {
        std::function<Result<platform::Updater>(std::optional<std::vector<std::string>>)> build;
        std::function<Result<std::optional<platform::ReleaseInfo>>(const platform::Updater&)> check;
        std::function<Result<void>(const platform::Updater&, const platform::ReleaseInfo&,
                                   const platform::ChunkCallback&, const platform::FinishCallback&)>
            install;
    };
    void set_updater_hooks(UpdaterHooks hooks);

    // --- platform::Shell --------------------------------------------------------------
    std::optional<platform::Window> find_window(std::string_view label) override;
    Result<platform::Window> build_window(platform::WindowDescription description) override;
    Result<void> show_window(const platform::Window& window) override;
    Result<void> hide_window(const platform::Window& window) override;
    Result<void> unminimize_window(const platform::Window& window) override;
    Result<void> focus_window(const platform::Window& window) override;
    Result<void> close_window(const platform::Window& window) override;
    Result<void> navigate_window(const platform::Window& window, const std::string& url) override;
    Result<bool> is_window_visible(const platform::Window& window) override;
    Result<std::string> window_url(const platform::Window& window) override;
    Result<std::optional<platform::Monitor>> window_monitor(
        const platform::Window& window) override;
    Result<void> set_window_position(const platform::Window& window,
                                     platform::PhysicalPosition position) override;
    Result<void> eval_in_window(const platform::Window& window, std::string script) override;
    Result<void> run_on_main_thread(platform::MainThreadTask task) override;
    bool is_main_thread() const override;

    void listen_event(std::string event, platform::EventListener listener) override;
    void emit_event(const std::string& event, const std::string& payload) override;

    Result<void> remove_app_menu() override;
    const std::optional<RgbaImage>& default_window_icon() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    std::string package_version() const override;
    std::optional<Json> plugin_settings(const std::string& service) const override;
    [[noreturn]] void app_exit(int code) override;
    [[noreturn]] void app_restart() override;

    Result<void> register_url_scheme(const std::string& scheme) override;
    Result<void> open_in_browser(const std::string& url) override;
    Result<void> show_notification(const std::string& title, const std::string& body) override;
    bool show_message_dialog(const platform::MessageDialog& dialog) override;
    Result<bool> autostart_is_enabled() override;
    Result<void> autostart_enable() override;
    Result<void> autostart_disable() override;
    Result<void> create_tray_icon(platform::TrayIconSpec spec) override;
    Result<void> set_checked(const std::string& entry_id, bool checked) override;
    Result<void> write_desktop_shortcut(const platform::DesktopShortcut& shortcut) override;

    Result<platform::Updater> build_updater(
        std::optional<std::vector<std::string>> replacement_endpoints) override;
    Result<std::optional<platform::ReleaseInfo>> updater_check(
        const platform::Updater& updater) override;
    Result<void> install_release(const platform::Updater& updater,
                                 const platform::ReleaseInfo& release,
                                 const platform::ChunkCallback& on_chunk,
                                 const platform::FinishCallback& on_finish) override;

    std::filesystem::path temp_dir() const override;
    Result<std::filesystem::path> current_exe() const override;
    std::optional<std::string> env(const std::string& name) const override;
    // What set_proxies gave, "direct://" until then; every address asked is recorded.
    Result<std::vector<std::string>> proxies_for(const std::string& url) const override;
    Result<platform::ProcessOutput> run_process(const platform::ProcessSpec& spec) override;
    Result<void> spawn_process(const platform::ProcessSpec& spec) override;

    // Every exit requested (the code), in order; app_exit also throws FakeExit.
    std::vector<int> exits() const;

  private:
    struct Loop {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<platform::MainThreadTask> queue;
        bool stopping = false;
    };
    static void run_loop(Loop& loop);
    void post(platform::MainThreadTask task);
    FakeWindow* live_window(const platform::Window& window);  // requires m_mutex

    mutable std::mutex m_mutex;
    std::map<std::uint64_t, FakeWindow> m_windows;
    std::uint64_t m_next_id = 1;
    std::map<std::string, std::string> m_build_failures;
    std::optional<std::string> m_window_url_failure;
    std::optional<platform::Monitor> m_monitor{platform::Monitor{{0, 0}, {1920, 1080}, 1.0}};
    std::optional<std::string> m_monitor_failure;
    std::optional<std::string> m_position_failure;
    std::multimap<std::string, platform::EventListener> m_listeners;
    std::deque<bool> m_dialog_answers;
    std::vector<platform::MessageDialog> m_dialogs;
    std::vector<std::pair<std::string, std::string>> m_notifications;
    std::optional<std::string> m_notification_failure;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_open_failure;
    std::vector<std::string> m_schemes;
    std::optional<std::string> m_scheme_failure;
    std::optional<std::filesystem::path> m_app_data_dir;
    std::filesystem::path m_temp_dir;
    std::optional<std::filesystem::path> m_current_exe;
    std::map<std::string, std::string> m_env;
    Result<std::vector<std::string>> m_proxies = std::vector<std::string>{"direct://"};
    mutable std::vector<std::string> m_proxy_lookups;
    // The compiled program always has its icon; tests of its absence clear it.
    std::optional<RgbaImage> m_icon{RgbaImage{1, 1, {0, 0, 0, 255}}};
    bool m_autostart = false;
    std::optional<std::string> m_autostart_query_failure;
    std::optional<std::string> m_autostart_change_failure;
    int m_remove_menu_calls = 0;
    std::optional<std::string> m_remove_menu_failure;
    std::optional<platform::TrayIconSpec> m_tray;
    std::optional<std::string> m_tray_failure;
    std::map<std::string, bool> m_checked;
    std::map<std::string, Json> m_plugin_settings{
        {"deep-link", Json{{"desktop", Json{{"schemes", Json::array({"kelmora"})}}}}}};
    std::vector<platform::DesktopShortcut> m_shortcuts;
    std::optional<std::string> m_shortcut_failure;
    std::vector<platform::ProcessSpec> m_run;
    std::vector<platform::ProcessSpec> m_spawned;
    std::optional<std::string> m_spawn_failure;
    Result<platform::ProcessOutput> m_process_result{platform::ProcessOutput{}};
    std::optional<std::string> m_post_failure;
    UpdaterHooks m_updater;
    std::vector<int> m_exits;

    std::shared_ptr<Loop> m_loop;
    std::thread m_main_thread;
};

// A backend over a FakeShell, for tests of the start-up sequence.
class FakeBackend final : public platform::Backend {
  public:
    explicit FakeBackend(std::shared_ptr<FakeShell> shell) : m_shell(std::move(shell)) {}
    Result<void> build(platform::AppBuilder builder, manifest::AppContext context) override;
    // Calls the setup hook on the fake main thread, then ends like a quit (FakeExit 0);
    // a failing hook is fatal, as on the real shell.
    [[noreturn]] void run() override;

    std::optional<Result<void>> build_result;
    std::vector<platform::ServiceKind> services;
    std::optional<manifest::AppContext> context;
    std::optional<platform::AppBuilder> builder;
    std::optional<std::string> build_failure;

  private:
    std::shared_ptr<FakeShell> m_shell;
};

}  // namespace dorvexa::testing
