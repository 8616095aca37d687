#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/gtk/desktop/desktop_identity.h"
#include "platform/gtk/main_thread.h"

namespace dorvexa::platform::gtk {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
//
// The main thread never waits for the notification daemon (one that owns its name but
// does not answer would hold a call for the bus's 25 s): there the result says whether a
// daemon is there to take the notification (the bus itself answers that at once) and the
// Notify call goes out without waiting. Other threads wait for the daemon's answer, for at
// most `answer_timeout`.
class Notifications {
  public:
    Notifications(const DesktopIdentity& identity, MainThread& main_thread,
                  std::chrono::milliseconds answer_timeout = std::chrono::seconds(5))
        : m_identity(identity), m_main_thread(main_thread), m_answer_timeout(answer_timeout) {}

    Result<void> show(const std::string& title, const std::string& body);

  private:
    const DesktopIdentity& m_identity;
    MainThread& m_main_thread;
    std::chrono::milliseconds m_answer_timeout;
};

}  // namespace dorvexa::platform::gtk
