#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/geometry.h"

namespace dorvexa::platform {

// A handle to one window the shell built. The id is unique for the life of the process,
// so a handle to a closed window never reaches a newer window that took the same label.
struct Window {
    std::string label;
    std::uint64_t id = 0;
    friend bool operator==(const Window&, const Window&) = default;
};

enum class NavigationDecision { allow, cancel };

enum class PageLoadEvent { started, finished };

// An embedded page served from the application's own local origin, by its asset path
// without the leading "/" ("index.html").
struct AppPage {
    std::string path;
};
// A remote page, by its absolute address.
struct RemoteUrl {
    std::string url;
};
using WindowContent = std::variant<AppPage, RemoteUrl>;

// Called on the main thread before every navigation of the window's top-level page,
// with the address being navigated to.
using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;
// Called on the main thread when a top-level page load starts, and when one finishes with
// a page actually loaded (a failed load is not reported as finished).
using PageLoadHandler = std::function<void(PageLoadEvent)>;

// A top-level load that failed: the address it was for and the engine's reason, as text.
struct LoadFailure {
    std::string url;
    std::string reason;
};
// Called on the main thread when a top-level load fails (before it is reported as ended).
using LoadFailureHandler = std::function<void(const LoadFailure&)>;

struct WindowDescription {
    std::string label;
    WindowContent content;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool transparent_background = false;
    bool always_on_top = false;
    bool visible = true;
    // Absent: the web view's own user agent.
    std::optional<std::string> user_agent;
    // Run in the top-level frame only, at document start, before the page's own scripts.
    std::optional<std::string> initialization_script;
    NavigationHandler on_navigation;
    PageLoadHandler on_page_load;
    LoadFailureHandler on_load_failed;
};

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, moved, resized };

// Passed by reference to the window-event hook; a close request may be cancelled.
class WindowEvent {
  public:
    explicit WindowEvent(WindowEventKind kind) : m_kind(kind) {}
    WindowEventKind kind() const { return m_kind; }
    void prevent_close() { m_close_prevented = true; }
    bool close_prevented() const { return m_close_prevented; }

  private:
    WindowEventKind m_kind;
    bool m_close_prevented = false;
};

}  // namespace dorvexa::platform
