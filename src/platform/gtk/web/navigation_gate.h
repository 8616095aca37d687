#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>

#include "base/fd.h"
#include "base/result.h"

namespace dorvexa::platform::gtk {

// The program's end of the navigation gate: web processes connect to it, and before the
// request of a top-level page load leaves a web process, it asks here and waits.
//
// Why a gate of our own: WebKitGTK's decide-policy signal fires for iframes too and does not
// say which frame navigates. The web process knows: a top-level load carries
// "Sec-Fetch-Dest: document" (set by the engine, never by a page) on trustworthy origins,
// and on the others the page's pending address is the request's own. So the extension in
// the web process picks out the top-level requests and the decision is taken here, on the
// main thread, before anything is sent.
class NavigationGate {
  public:
    // Called on the main thread; true lets the load go.
    using Decider =
        std::function<bool(std::uint64_t page_id, const std::string& url, bool redirect)>;

    // Listens on a fresh abstract socket; only processes of this user may connect.
    static Result<std::unique_ptr<NavigationGate>> start(Decider decider);
    ~NavigationGate();
    NavigationGate(const NavigationGate&) = delete;
    NavigationGate& operator=(const NavigationGate&) = delete;

    // The abstract socket's name, without its leading zero byte.
    const std::string& socket_name() const { return m_name; }

  private:
    NavigationGate(Fd listen_fd, std::string name, Decider decider);
    static gboolean on_listen_ready(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_peer_ready(gint fd, GIOCondition condition, gpointer self);
    void answer(int fd, const std::string& message);

    Fd m_listen_fd;
    std::string m_name;
    Decider m_decider;
    guint m_listen_source = 0;
};

}  // namespace dorvexa::platform::gtk
