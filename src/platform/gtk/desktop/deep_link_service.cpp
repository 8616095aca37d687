/*
 * Turns command lines into deep-link events. The first start's command line is held under the
 * mutex until the deep-link listener is added. It is then taken once, and its payload is posted to
 * the main thread. A second start's payload is emitted at once.
 */
#include "platform/gtk/desktop/deep_link_service.h"

#include <span>

#include "platform/deep_link_arguments.h"

namespace dorvexa::platform::gtk {

std::optional<std::string> DeepLinks::payload_of(
    const std::vector<std::string>& command_line) const {
    // A command line holding only the program has nothing to search, because element 0 is always
    // skipped below.
    if (command_line.size() < 2)
        return std::nullopt;
    const std::vector<std::string> schemes = m_schemes.schemes();
    return deep_link_payload(std::span(command_line).subspan(1), schemes);
}

void DeepLinks::hold_first_start(std::vector<std::string> command_line) {
    std::lock_guard lock(m_mutex);
    m_first_start = std::move(command_line);
}

void DeepLinks::listener_added(const std::string& event) {
    if (event != kDeepLinkEvent)
        return;
    std::optional<std::vector<std::string>> held;
    {
        std::lock_guard lock(m_mutex);
        // Swapping leaves m_first_start empty, so a later listener for the same event emits
        // nothing again.
        held.swap(m_first_start);
    }
    if (!held)
        return;
    auto payload = payload_of(*held);
    if (!payload)
        return;
    (void)m_main_thread.post(
        [this, payload = std::move(*payload)] { m_events.emit(kDeepLinkEvent, payload); });
}

void DeepLinks::second_start(const std::vector<std::string>& command_line) {
    if (auto payload = payload_of(command_line))
        m_events.emit(kDeepLinkEvent, *payload);
}

}  // namespace dorvexa::platform::gtk
