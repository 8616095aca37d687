#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "manifest/app_context.h"
#include "platform/shell.h"

namespace dorvexa::platform {

enum class ServiceKind {
    single_instance,
    window_state,
    updater,
    deep_link,
    opener,
    dialog,
    notification,
    autostart,
};

using SecondInstanceCallback = std::function<void(
    const ShellHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

// Which parts of a window's state the window-state service keeps.
struct WindowStateKinds {
    bool size = true;
    bool position = true;
    bool maximized = true;
    bool visible = true;
    bool decorations = true;
    bool fullscreen = true;
};

// One service as `run` registers it, with the settings the program gives it.
struct ServiceRegistration {
    ServiceKind kind;
    SecondInstanceCallback on_second_instance;       // single_instance
    std::vector<std::string> window_state_excluded;  // window_state
    WindowStateKinds window_state_kinds;             // window_state
    std::vector<std::string> autostart_args;         // autostart
};

using SetupHook = std::function<Result<void>(const ShellHandle&)>;
using WindowEventHook = std::function<void(const ShellHandle&, const Window&, WindowEvent&)>;

// What `run` assembles before the shell application exists.
class AppBuilder {
  public:
    AppBuilder& add_service(ServiceRegistration service) {
        m_services.push_back(std::move(service));
        return *this;
    }
    AppBuilder& on_window_event(WindowEventHook hook) {
        m_window_event_hook = std::move(hook);
        return *this;
    }
    AppBuilder& setup(SetupHook hook) {
        m_setup_hook = std::move(hook);
        return *this;
    }
    const std::vector<ServiceRegistration>& services() const { return m_services; }
    const WindowEventHook& window_event_hook() const { return m_window_event_hook; }
    const SetupHook& setup_hook() const { return m_setup_hook; }

  private:
    std::vector<ServiceRegistration> m_services;
    WindowEventHook m_window_event_hook;
    SetupHook m_setup_hook;
};

// A platform that can build and run the shell application.
class Backend {
  public:
    virtual ~Backend() = default;
    // Builds the shell from the builder and the application context. Services act here
    // in their order: a second copy hands over to the running one and exits 0 inside.
    virtual Result<void> build(AppBuilder builder, manifest::AppContext context) = 0;
    // Runs the event loop on the calling (main) thread; calls the setup hook once when the
    // loop is ready. A failing setup hook is fatal. Never returns.
    [[noreturn]] virtual void run() = 0;
};

// The backend this build was configured with.
std::unique_ptr<Backend> make_backend();

}  // namespace dorvexa::platform
