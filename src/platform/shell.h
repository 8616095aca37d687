#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "platform/process.h"
#include "platform/tray.h"
#include "platform/updater_service.h"
#include "platform/window.h"

namespace dorvexa::platform {

using MainThreadTask = std::move_only_function<void()>;

// A shortcut to a program in the user's desktop folder, named `name` (the platform adds its
// own file extension); an existing one of that name is replaced.
struct DesktopShortcut {
    std::string name;
    std::filesystem::path target;
    std::filesystem::path working_dir;
};
using EventListener = std::function<void(const std::string& payload)>;

// The running shell application is a few services, each an interface of its own, so that a
// piece of the program (or a test double) can name only the one it uses. Every operation may
// be called from any thread unless it says otherwise; window operations called off the main
// thread are posted to it and return once posted.

// Windows by label, their pages, and the main thread that owns them.
class WindowService {
  public:
    virtual ~WindowService() = default;
    // Absent is not an error.
    virtual std::optional<Window> find_window(std::string_view label) = 0;
    // Main thread only. Refuses a label that is already taken.
    virtual Result<Window> build_window(WindowDescription description) = 0;
    virtual Result<void> show_window(const Window& window) = 0;
    virtual Result<void> hide_window(const Window& window) = 0;
    virtual Result<void> unminimize_window(const Window& window) = 0;
    virtual Result<void> focus_window(const Window& window) = 0;
    virtual Result<void> close_window(const Window& window) = 0;
    virtual Result<void> navigate_window(const Window& window, const std::string& url) = 0;
    // Whether the window is shown (mapped or asked to be), as the latest show or hide left it.
    virtual Result<bool> is_window_visible(const Window& window) = 0;
    // The current address of the window's top-level page.
    virtual Result<std::string> window_url(const Window& window) = 0;
    virtual Result<std::optional<Monitor>> window_monitor(const Window& window) = 0;
    virtual Result<void> set_window_position(const Window& window, PhysicalPosition position) = 0;
    // Returns once the script is posted; does not wait for its outcome.
    virtual Result<void> eval_in_window(const Window& window, std::string script) = 0;
    virtual Result<void> run_on_main_thread(MainThreadTask task) = 0;
    virtual bool is_main_thread() const = 0;
};

// The event bus between the program and its pages.
class EventService {
  public:
    virtual ~EventService() = default;
    virtual void listen_event(std::string event, EventListener listener) = 0;
    virtual void emit_event(const std::string& event, const std::string& payload) = 0;
};

// The application itself: its configuration, data folder, version and life.
class AppService {
  public:
    virtual ~AppService() = default;
    virtual Result<void> remove_app_menu() = 0;
    virtual const std::optional<RgbaImage>& default_window_icon() const = 0;
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    // The package version, written as text ("0.1.8").
    virtual std::string package_version() const = 0;
    // The compiled settings document of a plug-in service, or nothing for a service without one.
    virtual std::optional<Json> plugin_settings(const std::string& service) const = 0;
    // Saves the window state and ends the process with the code.
    [[noreturn]] virtual void app_exit(int code) = 0;
    // Starts the program again and ends this process.
    [[noreturn]] virtual void app_restart() = 0;
};

// The desktop: URL scheme, browser, notifications, dialogs, start at logon, tray, shortcut.
class DesktopService {
  public:
    virtual ~DesktopService() = default;
    virtual Result<void> register_url_scheme(const std::string& scheme) = 0;
    virtual Result<void> open_in_browser(const std::string& url) = 0;
    virtual Result<void> show_notification(const std::string& title, const std::string& body) = 0;
    // Blocks the calling worker until the user closes the dialog; true when the
    // accepting button was pressed. Never called on the main thread.
    virtual bool show_message_dialog(const MessageDialog& dialog) = 0;
    virtual Result<bool> autostart_is_enabled() = 0;
    virtual Result<void> autostart_enable() = 0;
    virtual Result<void> autostart_disable() = 0;
    // Main thread only. The icon lives until the process ends.
    virtual Result<void> create_tray_icon(TrayIconSpec spec) = 0;
    virtual Result<void> set_checked(const std::string& entry_id, bool checked) = 0;
    // Main thread only: the platform may wait for a helper process.
    virtual Result<void> write_desktop_shortcut(const DesktopShortcut& shortcut) = 0;
};

// The updater service configured from the "updater" settings document.
class UpdateService {
  public:
    virtual ~UpdateService() = default;
    // `replacement_endpoints` replaces the configured list when present; an endpoint that
    // is not https is refused unless the settings allow insecure transport.
    virtual Result<Updater> build_updater(
        std::optional<std::vector<std::string>> replacement_endpoints) = 0;
    // Nothing when the manifest's version does not rank above the current one.
    virtual Result<std::optional<ReleaseInfo>> updater_check(const Updater& updater) = 0;
    // Streams the package, verifies its signature, hands over to it. The hand-over ends
    // the process; a return is either an error or a success that did not hand over.
    virtual Result<void> install_release(const Updater& updater, const ReleaseInfo& release,
                                         const ChunkCallback& on_chunk,
                                         const FinishCallback& on_finish) = 0;
};

// The operating system: folders, the executable, the environment, processes.
class SystemService {
  public:
    virtual ~SystemService() = default;
    virtual std::filesystem::path temp_dir() const = 0;
    virtual Result<std::filesystem::path> current_exe() const = 0;
    // The raw bytes of an environment variable, or nothing when it is unset.
    virtual std::optional<std::string> env(const std::string& name) const = 0;
    // The proxies for an address as the desktop's settings give them, the ones the web view
    // uses too, in the form of http::ProxyLookup ("direct://" for none).
    virtual Result<std::vector<std::string>> proxies_for(const std::string& url) const = 0;
    // Starts the process, captures its output and waits for it to end.
    virtual Result<ProcessOutput> run_process(const ProcessSpec& spec) = 0;
    // Starts the process detached and does not wait.
    virtual Result<void> spawn_process(const ProcessSpec& spec) = 0;
};

// All of them: what a backend provides and what ShellHandle reaches.
class Shell : public WindowService,
              public EventService,
              public AppService,
              public DesktopService,
              public UpdateService,
              public SystemService {
  public:
    ~Shell() override = default;
};

// A copyable handle to the running shell, usable from any thread.
class ShellHandle {
  public:
    explicit ShellHandle(std::shared_ptr<Shell> shell) : m_shell(std::move(shell)) {}
    Shell* operator->() const { return m_shell.get(); }
    Shell& operator*() const { return *m_shell; }

  private:
    std::shared_ptr<Shell> m_shell;
};

}  // namespace dorvexa::platform
