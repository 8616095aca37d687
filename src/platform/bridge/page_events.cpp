/*
 * Matches events to the listeners of pages. parse_event_target reads a page's target object into
 * an EventTarget. reaches decides per listener using labelled, compatible and page_is_named.
 * PageListeners keeps listeners in a map keyed by an increasing id, so iteration follows add
 * order, and it can drop everything one frame or view registered. event_message and
 * payload_from_bus shape what a listener receives.
 */
#include "platform/bridge/page_events.h"

#include <algorithm>

#include <fmt/format.h>

namespace dorvexa::platform {
namespace {

using Kind = EventTarget::Kind;

bool labelled(Kind kind) {
    // Any and App carry no label.
    return kind != Kind::any && kind != Kind::app;
}

// Two labelled kinds that may name the same thing.
bool compatible(Kind a, Kind b) {
    // The check is symmetric: Window and Webview do not match each other, but each matches
    // WebviewWindow.
    if (a == b || a == Kind::any_label || b == Kind::any_label)
        return true;
    if (a == Kind::webview_window)
        return b == Kind::window || b == Kind::webview;
    if (b == Kind::webview_window)
        return a == Kind::window || a == Kind::webview;
    return false;
}

// Compares the target's label with the listener's own window or web view label, picked by the
// target's kind; Any and App give false.
bool page_is_named(const EventTarget& to, const PageListener& listener) {
    const bool window = to.label == listener.window_label;
    const bool webview = to.label == listener.webview_label;
    switch (to.kind) {
        case Kind::window:
            return window;
        case Kind::webview:
            return webview;
        case Kind::any_label:
        case Kind::webview_window:
            return window || webview;
        default:
            return false;
    }
}

}  // namespace

Result<EventTarget> parse_event_target(const Json* value) {
    if (value == nullptr || value->is_null())
        return EventTarget{};
    if (value->is_string())
        return EventTarget{Kind::any_label, value->get<std::string>()};
    if (!value->is_object())
        return fail("the event target is neither an object nor a label");
    const auto kind = value->find("kind");
    if (kind == value->end() || !kind->is_string())
        return fail("the event target has no kind");
    const std::string& name = kind->get_ref<const std::string&>();
    // Any and App ignore any label the object carries.
    if (name == "Any")
        return EventTarget{Kind::any, {}};
    if (name == "App")
        return EventTarget{Kind::app, {}};
    Kind parsed;
    if (name == "AnyLabel")
        parsed = Kind::any_label;
    else if (name == "Window")
        parsed = Kind::window;
    else if (name == "Webview")
        parsed = Kind::webview;
    else if (name == "WebviewWindow")
        parsed = Kind::webview_window;
    else
        return fail(fmt::format("unknown event target kind \"{}\"", name));
    const auto label = value->find("label");
    // Labelled kinds need a string label; an empty string is still accepted.
    if (label == value->end() || !label->is_string())
        return fail(fmt::format("the {} target has no label", name));
    return EventTarget{parsed, label->get<std::string>()};
}

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

bool reaches(const EventTarget& to, const PageListener& listener) {
    const EventTarget& wants = listener.filter;
    // Order matters: an Any event reaches everyone, and an App event is settled before the Any
    // filter is looked at, so it never reaches a listener that asked for Any.
    if (to.kind == Kind::any)
        return true;
    if (to.kind == Kind::app)
        return wants.kind == Kind::app;
    // A listener asking for Any in window "main" is reached by {Window, "main"} through its own
    // labels.
    if (wants.kind == Kind::any)
        return page_is_named(to, listener);
    // A listener that asked for App is reached only by Any or App events.
    if (!labelled(wants.kind))
        return false;
    // For example, a listener filter {Webview, "main"} is reached by {AnyLabel, "main"} but not by
    // {Window, "main"}.
    return wants.label == to.label && compatible(wants.kind, to.kind);
}

std::uint64_t PageListeners::add(PageListener listener) {
    // Ids start at 1 and only grow, so 0 is never issued and none is reused.
    const std::uint64_t id = m_next_id++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

bool PageListeners::remove(std::string_view event, std::uint64_t event_id, std::uint64_t view) {
    auto it = m_listeners.find(event_id);
    // A wrong event name or view leaves the listener in place and returns false.
    if (it == m_listeners.end() || it->second.event != event || it->second.view != view)
        return false;
    m_listeners.erase(it);
    return true;
}

void PageListeners::remove_frame(std::uint64_t view, std::string_view frame) {
    std::erase_if(m_listeners, [&](const auto& entry) {
        return entry.second.view == view && entry.second.frame == frame;
    });
}

void PageListeners::remove_view(std::uint64_t view) {
    std::erase_if(m_listeners, [&](const auto& entry) { return entry.second.view == view; });
}

std::vector<PageListeners::Match> PageListeners::matching(std::string_view event,
                                                          const EventTarget& to) const {
    std::vector<Match> found;
    // The map is sorted by id and ids grow with each add, so matches come in add order. The
    // pointers stay valid only until the map changes.
    for (const auto& [id, listener] : m_listeners)
        if (listener.event == event && reaches(to, listener))
            found.push_back({id, &listener});
    return found;
}

bool PageListeners::any_for(std::string_view event) const {
    return std::ranges::any_of(m_listeners,
                               [&](const auto& entry) { return entry.second.event == event; });
}

Json event_message(std::string_view event, std::uint64_t event_id, const Json& payload) {
    return Json{{"event", event}, {"id", event_id}, {"payload", payload}};
}

Json payload_from_bus(std::string_view text) {
    // A text that parses keeps its JSON type: "42" becomes a number, while hello becomes the
    // string "hello".
    if (auto parsed = parse_json(text))
        return std::move(*parsed);
    return Json(std::string(text));
}

}  // namespace dorvexa::platform
