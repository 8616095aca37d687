/*
 * Implements the shell that owns every web window, the navigation gate and the shared web context,
 * and runs window operations on the main thread. create builds the shell, then the gate, then the
 * web context, then the page bridge, because each needs what the step before it made. Callbacks
 * handed to the gate and to windows hold only a weak reference, so they do nothing once the shell
 * is gone. Calls from other threads go through with_window or m_main_thread.call, which look the
 * window up again on the main thread because it may have closed in between.
 */
#include "platform/gtk/gtk_shell.h"

#include <exception>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/bridge/page_bridge.h"
#include "platform/gtk/desktop/desktop_services.h"
#include "platform/gtk/message_dialog.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_window.h"

namespace dorvexa::platform::gtk {
namespace {

std::string gone(std::string_view what, const Window& window) {
    return fmt::format("{}: no window \"{}\" (id {}) is open", what, window.label, window.id);
}

}  // namespace

Result<std::shared_ptr<GtkShell>> GtkShell::create(manifest::AppContext context,
                                                   WindowEventHook window_event_hook,
                                                   GtkShellOptions options) {
    // The asset table is dereferenced for make_web_context below, so a context without one is
    // refused before anything is built.
    if (!context.assets)
        return fail("the application context has no asset table");
    std::shared_ptr<GtkShell> shell(new GtkShell(std::move(context), std::move(window_event_hook),
                                                 std::move(options.app_data_dir)));

    // The gate's callback keeps only a weak reference: a check that arrives after the shell is
    // gone answers false, which refuses the load.
    std::weak_ptr<GtkShell> weak = shell;
    auto gate = NavigationGate::start([weak](std::uint64_t page_id, const std::string& url, bool) {
        auto self = weak.lock();
        return self && self->gate_allows(page_id, url);
    });
    if (!gate)
        return std::unexpected(gate.error());
    shell->m_gate = std::move(*gate);

    // The gate must exist first, because its socket name is one of the web context's settings.
    auto web_context = make_web_context({.app_data_dir = shell->m_app_data_dir,
                                         .web_extension_dir = options.web_extension_dir,
                                         .gate_socket_name = shell->m_gate->socket_name()},
                                        *shell->m_context.assets);
    if (!web_context)
        return std::unexpected(web_context.error());
    shell->m_web_context = std::move(*web_context);
    // The bridge is made last, from the finished shell; the view_created callback checks it for
    // null before attaching a view.
    shell->m_bridge = std::make_unique<PageBridge>(*shell);
    return shell;
}

GtkShell::GtkShell(manifest::AppContext context, WindowEventHook window_event_hook,
                   std::filesystem::path app_data_dir)
    : m_context(std::move(context)),
      m_window_event_hook(std::move(window_event_hook)),
      m_app_data_dir(std::move(app_data_dir)) {
    // This runs in the body, after every member is constructed, so m_main_thread and m_events
    // already exist when they are passed here.
    m_desktop = std::make_shared<DesktopServices>(
        m_context.config.identifier, m_context.config.product_name, m_context.default_window_icon,
        m_main_thread, m_events);
}

// Windows are detached and destroyed before the web context is released, so none of their web
// views outlives it.
GtkShell::~GtkShell() {
    for (const Window& window : m_windows.all())
        m_windows.detach(window).reset();
    m_web_context.reset();
}

GtkWindow* GtkShell::native_window(const Window& window) const {
    WebWindow* web_window = m_windows.get(window);
    return web_window != nullptr ? web_window->gtk_window() : nullptr;
}

WebKitWebView* GtkShell::native_web_view(const Window& window) const {
    WebWindow* web_window = m_windows.get(window);
    return web_window != nullptr ? web_window->web_view() : nullptr;
}

// --- windows -------------------------------------------------------------------------------

std::optional<Window> GtkShell::find_window(std::string_view label) {
    return m_windows.find(label);
}

Result<Window> GtkShell::build_window(WindowDescription description) {
    if (!m_main_thread.is_current())
        return fail("build_window: only the main thread builds windows");
    // The handle is reserved before building and given back through release if WebWindow::build
    // fails, so a failed build leaves no entry behind.
    auto handle = m_windows.reserve(description.label);
    if (!handle)
        return std::unexpected(handle.error());

    std::weak_ptr<GtkShell> weak = weak_from_this();
    WebWindowListener listener{
        .on_event =
            [weak](const Window& window, WindowEvent& event) {
                if (auto self = weak.lock())
                    self->on_window_event(window, event);
            },
        .on_destroyed =
            [weak](const Window& window) {
                if (auto self = weak.lock())
                    self->on_window_destroyed(window);
            },
        .view_created =
            [weak](const Window& window, const WindowDescription& description,
                   WebKitWebView* view) {
                if (auto self = weak.lock(); self && self->m_bridge)
                    self->m_bridge->attach(window, description, view);
            },
    };
    const bool visible = description.visible;
    // Every window's pages run in one web process. A process of its own for the splash or the
    // progress page, small pages hidden most of the time, keeps its collector and allocator
    // threads waking the whole time the program idles, and adds a process launch at start-up.
    WebKitWebView* process_peer = nullptr;
    // Takes the view of the last window in m_windows.all() that has one; for the first window,
    // process_peer stays null.
    for (const Window& other : m_windows.all())
        if (WebWindow* window = m_windows.get(other);
            window != nullptr && window->web_view() != nullptr)
            process_peer = window->web_view();
    auto built = WebWindow::build(m_web_context.get(), *handle, std::move(description),
                                  std::move(listener), process_peer);
    if (!built) {
        m_windows.release(*handle);
        return std::unexpected(built.error());
    }
    WebWindow& window = **built;
    // window still refers to the same WebWindow after this, because attach takes over the
    // unique_ptr and the object itself does not move.
    m_windows.attach(*handle, std::move(*built));
    if (m_hooks.window_built)
        m_hooks.window_built(*handle, window.gtk_window(), window.description());
    // Only now, with any restored geometry in place: a window built hidden is never mapped.
    if (visible) {
        window.show();
        raise_open_dialogs();
    }
    return *handle;
}

template <class Op>
Result<void> GtkShell::with_window(const Window& window, std::string_view what, Op op) {
    // On the main thread the operation runs at once and a closed window is an error. From any
    // other thread the operation is posted, so success only means it was queued.
    if (m_main_thread.is_current()) {
        WebWindow* web_window = m_windows.get(window);
        if (web_window == nullptr)
            return fail(gone(what, window));
        op(*web_window);
        return {};
    }
    // This check runs on the calling thread. The window can still close before the task runs, so
    // the task looks it up again and silently skips a window that is gone.
    if (!m_windows.is_live(window))
        return fail(gone(what, window));
    auto posted =
        m_main_thread.post([weak = weak_from_this(), window, op = std::move(op)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            if (WebWindow* web_window = self->m_windows.get(window))
                op(*web_window);
        });
    if (!posted)
        return fail(fmt::format("{}: {}", what, posted.error().message));
    return {};
}

Result<void> GtkShell::show_window(const Window& window) {
    return with_window(window, "show_window", [](WebWindow& w) {
        w.show();
        raise_open_dialogs();
    });
}

Result<void> GtkShell::hide_window(const Window& window) {
    return with_window(window, "hide_window", [](WebWindow& w) { w.hide(); });
}

Result<void> GtkShell::unminimize_window(const Window& window) {
    return with_window(window, "unminimize_window", [](WebWindow& w) { w.unminimize(); });
}

Result<void> GtkShell::focus_window(const Window& window) {
    return with_window(window, "focus_window", [](WebWindow& w) { w.focus(); });
}

Result<void> GtkShell::close_window(const Window& window) {
    return with_window(window, "close_window", [](WebWindow& w) { w.close(); });
}

Result<void> GtkShell::navigate_window(const Window& window, const std::string& url) {
    return with_window(window, "navigate_window", [url](WebWindow& w) { w.navigate(url); });
}

Result<void> GtkShell::eval_in_window(const Window& window, std::string script) {
    return with_window(window, "eval_in_window",
                       [script = std::move(script)](WebWindow& w) { w.eval(script); });
}

Result<void> GtkShell::set_window_position(const Window& window, PhysicalPosition position) {
    // The physical position is turned into logical units with the scale of the monitor the window
    // is on now, or 1.0 when monitor_of finds none.
    return with_window(window, "set_window_position", [position](WebWindow& w) {
        const auto monitor = monitor_of(w.gtk_window());
        const double scale = monitor ? monitor->scale_factor : 1.0;
        w.move_to(to_logical(position.x, scale), to_logical(position.y, scale));
    });
}

Result<bool> GtkShell::is_window_visible(const Window& window) {
    // Unlike the with_window operations, queries get their answer from the main thread through
    // call, and report a closed window as an error.
    return m_main_thread.call<bool>([this, window]() -> Result<bool> {
        WebWindow* web_window = m_windows.get(window);
        if (web_window == nullptr)
            return fail(gone("is_window_visible", window));
        return web_window->visible();
    });
}

Result<std::string> GtkShell::window_url(const Window& window) {
    return m_main_thread.call<std::string>([this, window]() -> Result<std::string> {
        WebWindow* web_window = m_windows.get(window);
        if (web_window == nullptr)
            return fail(gone("window_url", window));
        return web_window->url();
    });
}

Result<std::optional<Monitor>> GtkShell::window_monitor(const Window& window) {
    return m_main_thread.call<std::optional<Monitor>>(
        [this, window]() -> Result<std::optional<Monitor>> {
            WebWindow* web_window = m_windows.get(window);
            if (web_window == nullptr)
                return fail(gone("window_monitor", window));
            return monitor_of(web_window->gtk_window());
        });
}

Result<void> GtkShell::run_on_main_thread(MainThreadTask task) {
    return m_main_thread.post(std::move(task));
}

bool GtkShell::is_main_thread() const {
    return m_main_thread.is_current();
}

// Maps the page id to its window; a load from a page that no window owns is logged and refused.
bool GtkShell::gate_allows(std::uint64_t page_id, const std::string& url) {
    WebWindow* window = m_windows.by_page_id(page_id);
    if (window == nullptr) {
        log_err(fmt::format("[shell] a page load of no known window was cancelled: {}", url));
        return false;
    }
    return window->gate_allows(url);
}

void GtkShell::on_window_event(const Window& window, WindowEvent& event) {
    if (!m_window_event_hook)
        return;
    // An exception from the application's hook is logged and not rethrown, so one failing hook
    // does not end the event's handling.
    try {
        m_window_event_hook(handle(), window, event);
    } catch (const std::exception& e) {
        log_err(
            fmt::format("[shell] window-event hook failed for \"{}\": {}", window.label, e.what()));
    }
}

void GtkShell::on_window_destroyed(const Window& window) {
    // Called from the window's own destroy handler: it is disposed of once that returns.
    std::unique_ptr<WebWindow> owned = m_windows.detach(window);
    if (owned)
        (void)m_main_thread.post([owned = std::move(owned)]() mutable { owned.reset(); });
}

// --- events --------------------------------------------------------------------------------

void GtkShell::listen_event(std::string event, EventListener listener) {
    // The name is copied because event is moved into m_events, and listener_added still needs it
    // afterwards.
    const std::string name = event;
    m_events.listen(std::move(event), std::move(listener));
    desktop().listener_added(name);
}

void GtkShell::emit_event(const std::string& event, const std::string& payload) {
    m_events.emit(event, payload);
}

}  // namespace dorvexa::platform::gtk
