/*
 * Keeps listeners in a multimap keyed by event name, guarded by a mutex, so listeners for one name
 * stay in insertion order. Emitting runs a copied list of the event's listeners on the main
 * thread, directly when already there and through a posted task otherwise.
 */
#include "platform/gtk/bridge/event_bus.h"

#include "base/log.h"

namespace dorvexa::platform::gtk {

void EventBus::listen(std::string event, EventListener listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.emplace(std::move(event), std::move(listener));
}

std::vector<EventListener> EventBus::listeners_of(const std::string& event) const {
    std::lock_guard lock(m_mutex);
    std::vector<EventListener> found;
    auto [begin, end] = m_listeners.equal_range(event);
    for (auto it = begin; it != end; ++it)
        found.push_back(it->second);
    return found;
}

void EventBus::emit(const std::string& event, const std::string& payload) {
    // Listeners are copied out so that one of them may add listeners or emit in turn.
    if (m_main_thread.is_current()) {
        for (auto& listener : listeners_of(event))
            listener(payload);
        return;
    }
    // The task captures copies of the event and payload and reads the listeners only when it runs.
    // Listeners added between emit and that moment are therefore called too.
    auto posted = m_main_thread.post([this, event, payload] {
        for (auto& listener : listeners_of(event))
            listener(payload);
    });
    if (!posted)
        log_err("[shell] event \"" + event + "\" dropped: " + posted.error().message);
}

}  // namespace dorvexa::platform::gtk
