/*
 * Keeps the state bridge commands share and carries callbacks back into pages by long polling.
 * Each view keeps, per frame token, a queue of due callbacks and at most one held poll: deliver
 * queues and answers a waiting poll with the whole queue, and hold_poll answers at once when
 * something is due. Shell-bus events reach page listeners through bus listeners that hold this
 * object only weakly. Images belong to the view that added them.
 */
#include "platform/gtk/bridge/bridge_services.h"

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/gtk_shell.h"

namespace dorvexa::platform::gtk {
namespace {

// Callbacks kept for a frame that does not collect them (a page that stopped polling).
constexpr std::size_t kMaxDuePerFrame = 1024;

std::string array_text(std::deque<Json>& due) {
    Json list = Json::array();
    while (!due.empty()) {
        list.push_back(std::move(due.front()));
        due.pop_front();
    }
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

BridgeServices::BridgeServices(GtkShell& shell)
    : m_shell(shell), m_self(std::make_shared<BridgeServices*>(this)) {}

BridgeServices::~BridgeServices() {
    // Reset before any member is destroyed, so no listener reaches this object during its
    // teardown.
    m_self.reset();
}

std::uint64_t BridgeServices::add_view(const Window& window, WebKitWebView* view,
                                       WindowTraits traits) {
    const std::uint64_t key = m_next_view++;
    m_views.emplace(key, View{window, view, traits, {}});
    return key;
}

void BridgeServices::forget_pages(std::uint64_t view_key) {
    // The view stays registered; only its page's state goes. Clearing frames destroys any held
    // poll, whose reply then rejects.
    if (auto it = m_views.find(view_key); it != m_views.end())
        it->second.frames.clear();
    m_listeners.remove_view(view_key);
    std::erase_if(m_service_listeners,
                  [&](const auto& entry) { return std::get<0>(entry) == view_key; });
    std::erase_if(m_images, [&](const auto& entry) { return entry.second.view_key == view_key; });
}

void BridgeServices::remove_view(std::uint64_t view_key) {
    forget_pages(view_key);
    m_views.erase(view_key);
}

const WindowTraits* BridgeServices::traits(const Window& window) const {
    // A linear search; the view with the lowest key wins when several share the window.
    for (const auto& [key, view] : m_views)
        if (view.window == window)
            return &view.traits;
    return nullptr;
}

void BridgeServices::hold_poll(std::uint64_t view_key, const std::string& frame, CallReply reply) {
    auto view = m_views.find(view_key);
    if (view == m_views.end())
        return;  // the reply rejects: the page polls again on its next call
    // operator[] creates the frame state the first time a token polls or receives a callback.
    Frame& state = view->second.frames[frame];
    if (!state.due.empty()) {
        reply.answer_text(array_text(state.due));
        return;
    }
    // A frame waits with one poll at a time; an older one is let go empty.
    if (state.poll)
        state.poll->answer_text("[]");
    state.poll.emplace(std::move(reply));
}

void BridgeServices::deliver(std::uint64_t view_key, const std::string& frame, std::int64_t handler,
                             Json data) {
    auto view = m_views.find(view_key);
    if (view == m_views.end())
        return;
    Frame& state = view->second.frames[frame];
    // At 1024 due callbacks the oldest is dropped and logged before the new one is queued, so the
    // queue never grows past 1024.
    if (state.due.size() >= kMaxDuePerFrame) {
        state.due.pop_front();
        log_err(fmt::format(
            "[bridge] a frame in window \"{}\" collects no callbacks; the oldest was dropped",
            view->second.window.label));
    }
    state.due.push_back(Json{{"id", handler}, {"data", std::move(data)}});
    if (state.poll) {
        CallReply poll = std::move(*state.poll);
        state.poll.reset();
        poll.answer_text(array_text(state.due));
    }
}

void BridgeServices::forward_bus_event(const std::string& event) {
    // Each name is hooked at most once, since a bus listener, once added, is never removed.
    if (!m_forwarded.insert(event).second)
        return;
    std::weak_ptr<BridgeServices*> weak = m_self;
    m_shell.listen_event(event, [weak, event](const std::string& payload) {
        auto self = weak.lock();
        // Nothing is sent once this object is gone, or while emit_on_bus runs with forwarding
        // turned off for the event.
        if (!self || !(*self)->m_forwarding)
            return;
        (*self)->emit_to_pages(event, EventTarget{}, payload_from_bus(payload));
    });
}

void BridgeServices::emit_on_bus(const std::string& event, const std::string& payload,
                                 bool to_pages) {
    // The bus runs its listeners before it returns on the main thread, where this runs.
    const bool before = m_forwarding;
    m_forwarding = to_pages;
    m_shell.emit_event(event, payload);
    // Restoring the previous value, not true, keeps an outer emit's choice when emits nest.
    m_forwarding = before;
}

void BridgeServices::emit_to_pages(const std::string& event, const EventTarget& to,
                                   const Json& payload) {
    // Collected first, so that delivering (which may answer a poll) never walks a changing map.
    struct Due {
        std::uint64_t view;
        std::string frame;
        std::int64_t handler;
        Json message;
    };
    std::vector<Due> due;
    for (const auto& match : m_listeners.matching(event, to))
        due.push_back({match.listener->view, match.listener->frame, match.listener->handler,
                       event_message(event, match.event_id, payload)});
    for (auto& d : due)
        deliver(d.view, d.frame, d.handler, std::move(d.message));
}

void BridgeServices::add_service_listener(std::uint64_t view_key, std::string service,
                                          std::string event, std::int64_t handler) {
    // A set, so an identical registration adds no second entry.
    m_service_listeners.emplace(view_key, std::move(service), std::move(event), handler);
}

bool BridgeServices::remove_service_listener(std::uint64_t view_key, const std::string& service,
                                             const std::string& event, std::int64_t handler) {
    return m_service_listeners.erase(std::make_tuple(view_key, service, event, handler)) > 0;
}

std::uint64_t BridgeServices::add_image(std::uint64_t view_key, RgbaImage image) {
    // Resource ids count up across all views, but each lookup also checks the owning view, so a
    // page cannot reach another view's image by its id.
    const std::uint64_t rid = m_next_resource++;
    m_images.emplace(rid, Image{view_key, std::move(image)});
    return rid;
}

const RgbaImage* BridgeServices::image(std::uint64_t view_key, std::uint64_t rid) const {
    auto it = m_images.find(rid);
    return it != m_images.end() && it->second.view_key == view_key ? &it->second.image : nullptr;
}

bool BridgeServices::close_resource(std::uint64_t view_key, std::uint64_t rid) {
    auto it = m_images.find(rid);
    if (it == m_images.end() || it->second.view_key != view_key)
        return false;
    m_images.erase(it);
    return true;
}

Result<Json> register_service_listener(BridgeServices& services, const Caller& caller,
                                       const Json& args, std::string service) {
    auto event = text_arg(args, "event");
    // The first failing argument's error is returned as it is; nothing is registered then.
    if (!event)
        return std::unexpected(event.error());
    auto handler = integer_arg(args, "handler");
    if (!handler)
        return std::unexpected(handler.error());
    services.add_service_listener(caller.view_key, std::move(service), *event, *handler);
    return nullptr;
}

}  // namespace dorvexa::platform::gtk
