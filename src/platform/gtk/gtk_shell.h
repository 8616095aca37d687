/*
 * Declares GtkShell, the Shell built on GTK and WebKitGTK. It is made only through create and
 * owned by a shared pointer, because handle() and the exit and updater code take shared or weak
 * references to it. Window operations run on the main thread, either at once or posted there,
 * while desktop operations are forwarded to DesktopServices. The opener, dialog and updater
 * operations fail until their enable call has run. Member order matters: m_main_thread records its
 * thread when built and must precede m_events, and m_desktop is destroyed first.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "manifest/app_context.h"
#include "platform/application.h"
#include "platform/gtk/bridge/event_bus.h"
#include "platform/gtk/bridge/service_hooks.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/web/navigation_gate.h"
#include "platform/gtk/web/window_registry.h"
#include "platform/shell.h"
#include "platform/updater_service_impl.h"

namespace dorvexa::platform::gtk {

// Held only by pointer or reference here, so their headers are needed only where the members are
// used.
class PageBridge;
class WebWindow;
class DesktopServices;

// Settings given to create; of these, app_data_dir reaches the private constructor.
struct GtkShellOptions {
    std::filesystem::path app_data_dir;
    std::filesystem::path web_extension_dir;
};

// The shell on GTK and WebKitGTK. Made on the main thread after GTK is initialised.
class GtkShell final : public Shell, public std::enable_shared_from_this<GtkShell> {
  public:
    // A factory rather than a public constructor: the shell must already be owned by a shared
    // pointer before shared_from_this or weak_from_this can be used on it.
    static Result<std::shared_ptr<GtkShell>> create(manifest::AppContext context,
                                                    WindowEventHook window_event_hook,
                                                    GtkShellOptions options);
    ~GtkShell() override;

    // Throws std::bad_weak_ptr if called on a shell that no shared pointer owns.
    ShellHandle handle() { return ShellHandle(shared_from_this()); }

    // --- for the backend, the services and tests (main thread) -----------------------
    MainThread& main_thread() { return m_main_thread; }
    // before_exit is called from leave_now on the main thread, just before the process ends or
    // restarts; an exception from it is logged and the exit goes on.
    ServiceHooks& hooks() { return m_hooks; }
    const manifest::AppContext& context() const { return m_context; }
    WebKitWebContext* web_context() const { return m_web_context.get(); }
    GtkWindow* native_window(const Window& window) const;
    WebKitWebView* native_web_view(const Window& window) const;
    // Returns a copy, so the caller may keep it while windows open or close.
    std::vector<Window> windows() const { return m_windows.all(); }
    // The services that live in the shell itself, switched on by their registration.
    void enable_opener() { m_opener_registered = true; }
    // show_message_dialog returns false until this has been called.
    void enable_dialogs() { m_dialogs_registered = true; }
    // The updater service from the configuration's "updater" document.
    Result<void> enable_updater();
    // URL schemes and deep links, notifications, start at logon, the tray and the desktop
    // shortcut (gtk_shell_desktop.cpp).
    DesktopServices& desktop();

    // --- windows ---------------------------------------------------------------------
    std::optional<Window> find_window(std::string_view label) override;
    Result<Window> build_window(WindowDescription description) override;
    Result<void> show_window(const Window& window) override;
    Result<void> hide_window(const Window& window) override;
    Result<void> unminimize_window(const Window& window) override;
    Result<void> focus_window(const Window& window) override;
    Result<void> close_window(const Window& window) override;
    Result<void> navigate_window(const Window& window, const std::string& url) override;
    Result<bool> is_window_visible(const Window& window) override;
    Result<std::string> window_url(const Window& window) override;
    Result<std::optional<Monitor>> window_monitor(const Window& window) override;
    Result<void> set_window_position(const Window& window, PhysicalPosition position) override;
    Result<void> eval_in_window(const Window& window, std::string script) override;
    Result<void> run_on_main_thread(MainThreadTask task) override;
    bool is_main_thread() const override;

    // --- events ----------------------------------------------------------------------
    void listen_event(std::string event, EventListener listener) override;
    void emit_event(const std::string& event, const std::string& payload) override;

    // --- application -----------------------------------------------------------------
    Result<void> remove_app_menu() override;
    const std::optional<RgbaImage>& default_window_icon() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    std::string package_version() const override;
    std::optional<Json> plugin_settings(const std::string& service) const override;
    // Never returns. On a worker thread it posts the exit to the main loop and sleeps up to ten
    // seconds; if the loop does not act, it ends the process itself and skips before_exit.
    [[noreturn]] void app_exit(int code) override;
    // Takes the same path as app_exit, with code 0, but restarts the process instead of ending it.
    [[noreturn]] void app_restart() override;

    // --- services --------------------------------------------------------------------
    Result<void> register_url_scheme(const std::string& scheme) override;
    Result<void> open_in_browser(const std::string& url) override;
    Result<void> show_notification(const std::string& title, const std::string& body) override;
    // Blocks a worker until the user answers. It returns false on the main thread, where waiting
    // would stall the loop that delivers the answer, and also when the service is not registered
    // or the loop ends first.
    bool show_message_dialog(const MessageDialog& dialog) override;
    Result<bool> autostart_is_enabled() override;
    Result<void> autostart_enable() override;
    Result<void> autostart_disable() override;
    Result<void> create_tray_icon(TrayIconSpec spec) override;
    Result<void> set_checked(const std::string& entry_id, bool checked) override;
    Result<void> write_desktop_shortcut(const DesktopShortcut& shortcut) override;
    // Like updater_check and install_release, this fails until enable_updater has succeeded.
    Result<Updater> build_updater(
        std::optional<std::vector<std::string>> replacement_endpoints) override;
    Result<std::optional<ReleaseInfo>> updater_check(const Updater& updater) override;
    Result<void> install_release(const Updater& updater, const ReleaseInfo& release,
                                 const ChunkCallback& on_chunk,
                                 const FinishCallback& on_finish) override;

    // --- system ----------------------------------------------------------------------
    std::filesystem::path temp_dir() const override;
    Result<std::filesystem::path> current_exe() const override;
    std::optional<std::string> env(const std::string& name) const override;
    // The lookup may block while a PAC script runs, so only worker threads should call it.
    Result<std::vector<std::string>> proxies_for(const std::string& url) const override;
    Result<ProcessOutput> run_process(const ProcessSpec& spec) override;
    Result<void> spawn_process(const ProcessSpec& spec) override;

  private:
    // Private so that every shell comes from create.
    GtkShell(manifest::AppContext context, WindowEventHook window_event_hook,
             std::filesystem::path app_data_dir);

    // Runs `op` on the window on the main thread: now when called there, otherwise posted.
    template <class Op>
    Result<void> with_window(const Window& window, std::string_view what, Op op);
    bool gate_allows(std::uint64_t page_id, const std::string& url);
    void on_window_event(const Window& window, WindowEvent& event);
    void on_window_destroyed(const Window& window);
    // Hands the exit to the main thread when called elsewhere; in every path the process ends or
    // restarts.
    [[noreturn]] void leave(int code, bool restart);
    // Main thread only. It closes m_main_thread first so later posts fail, then runs before_exit,
    // then ends or restarts the process.
    [[noreturn]] void leave_now(int code, bool restart);

    manifest::AppContext m_context;
    WindowEventHook m_window_event_hook;
    std::filesystem::path m_app_data_dir;
    // Built during construction, so the thread that runs create becomes the main thread; that must
    // be the GTK thread.
    MainThread m_main_thread;
    WindowRegistry m_windows;
    // Built from m_main_thread, so it must stay declared after it; reordering would hand it an
    // object not yet constructed.
    EventBus m_events{m_main_thread};
    ServiceHooks m_hooks;
    std::unique_ptr<NavigationGate> m_gate;
    GObjectPtr<WebKitWebContext> m_web_context;
    // Every page's scripts and calls.
    std::unique_ptr<PageBridge> m_bridge;
    bool m_opener_registered = false;
    bool m_dialogs_registered = false;
    // Empty until enable_updater builds it from the "updater" settings.
    std::optional<UpdaterService> m_updater;
    // The single-instance, window-state, deep-link, notification, autostart and tray services.
    // Last, so that it goes first: its services hold the main thread and the event bus.
    std::shared_ptr<DesktopServices> m_desktop;
};

}  // namespace dorvexa::platform::gtk
