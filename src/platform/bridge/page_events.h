#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace dorvexa::platform {

// Whom an event is addressed to, or which events a listener wants, as pages write it:
// {kind: "Any"}, {kind: "App"}, or {kind: "AnyLabel" | "Window" | "Webview" |
// "WebviewWindow", label}.
struct EventTarget {
    enum class Kind { any, app, any_label, window, webview, webview_window };
    Kind kind = Kind::any;
    std::string label;

    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Absent or null reads as Any; a bare text as AnyLabel with that label.
[[nodiscard]] Result<EventTarget> parse_event_target(const Json* value);

// Event names are non-empty runs of letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// A page's listener, and where its page lives.
struct PageListener {
    std::string event;
    EventTarget filter;
    std::string window_label;
    std::string webview_label;
    std::uint64_t view = 0;  // the web view the page is in
    std::string frame;       // the frame (document) within it
    std::int64_t handler = 0;
};

// Whether an event addressed to `to` reaches the listener. Everything reaches a listener
// when it is addressed to Any; an event for App reaches only listeners that asked for
// App. An event for a label reaches a listener that asked for that label (AnyLabel on
// either side stands for any labelled kind, WebviewWindow for both Window and Webview),
// and a listener that asked for Any when its own page is in the window or web view named.
bool reaches(const EventTarget& to, const PageListener& listener);

// Whether native listeners (the shell's own) hear an event addressed to `to`.
inline bool reaches_native(const EventTarget& to) {
    return to.kind == EventTarget::Kind::any || to.kind == EventTarget::Kind::app;
}

// The listeners of every page, by event id. Main thread only.
class PageListeners {
  public:
    // Returns the event id, unique for the life of the process.
    std::uint64_t add(PageListener listener);
    // Only the web view that added a listener may take it away.
    bool remove(std::string_view event, std::uint64_t event_id, std::uint64_t view);
    // The page (or the whole web view) is gone.
    void remove_frame(std::uint64_t view, std::string_view frame);
    void remove_view(std::uint64_t view);

    struct Match {
        std::uint64_t event_id;
        const PageListener* listener;
    };
    // In the order the listeners were added.
    std::vector<Match> matching(std::string_view event, const EventTarget& to) const;
    bool any_for(std::string_view event) const;
    std::size_t size() const { return m_listeners.size(); }

  private:
    std::map<std::uint64_t, PageListener> m_listeners;
    std::uint64_t m_next_id = 1;
};

// What a page's listener receives: {event, id, payload}.
Json event_message(std::string_view event, std::uint64_t event_id, const Json& payload);

// Events cross the shell's event bus as JSON texts; a text that is not JSON arrives as a
// plain string.
Json payload_from_bus(std::string_view text);

}  // namespace dorvexa::platform
