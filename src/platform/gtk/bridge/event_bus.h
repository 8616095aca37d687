#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gtk/main_thread.h"
#include "platform/shell.h"

namespace dorvexa::platform::gtk {

// The application-wide event bus. Listeners may be added and events emitted from any
// thread; listeners always run on the main thread, in the order they were added.
class EventBus {
  public:
    explicit EventBus(MainThread& main_thread) : m_main_thread(main_thread) {}

    void listen(std::string event, EventListener listener);
    // On the main thread the listeners run before this returns; from another thread they
    // are posted (and dropped, with a log line, when the loop is gone).
    void emit(const std::string& event, const std::string& payload);

  private:
    std::vector<EventListener> listeners_of(const std::string& event) const;

    MainThread& m_main_thread;
    mutable std::mutex m_mutex;
    std::multimap<std::string, EventListener> m_listeners;
};

}  // namespace dorvexa::platform::gtk
