#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/bridge/event_bus.h"
#include "platform/gtk/desktop/url_scheme.h"
#include "platform/gtk/main_thread.h"

namespace dorvexa::platform::gtk {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// Turns the arguments of a start into the deep-link event: the arguments that are links
// of a registered scheme, as a JSON array. A link is only ever passed on as data.
//
// Hooks for the backend:
//  - `hold_first_start(args)` with this process's own command line, at build time;
//  - `listener_added(event)` from listen_event: once the deep-link listener exists, the
//    first start's links are emitted (posted, so that they arrive after the setup that
//    added the listener has finished and the main window exists);
//  - `second_start(args)` from the single-instance hand-over, next to on_second_instance.
// The command lines have the program first; it is never taken for a link.
class DeepLinks {
  public:
    DeepLinks(const UrlSchemes& schemes, EventBus& events, MainThread& main_thread)
        : m_schemes(schemes), m_events(events), m_main_thread(main_thread) {}

    void hold_first_start(std::vector<std::string> command_line);
    void listener_added(const std::string& event);
    void second_start(const std::vector<std::string>& command_line);

  private:
    std::optional<std::string> payload_of(const std::vector<std::string>& command_line) const;

    const UrlSchemes& m_schemes;
    EventBus& m_events;
    MainThread& m_main_thread;
    std::mutex m_mutex;
    std::optional<std::vector<std::string>> m_first_start;
};

}  // namespace dorvexa::platform::gtk
