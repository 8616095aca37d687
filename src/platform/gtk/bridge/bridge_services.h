#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <webkit2/webkit2.h>

#include "base/json.h"
#include "base/rgba_image.h"
#include "platform/bridge/page_events.h"
#include "platform/gtk/bridge/bridge_command.h"
#include "platform/window.h"

namespace dorvexa::platform::gtk {

class GtkShell;

// What a window was built with that GTK cannot be asked for afterwards.
struct WindowTraits {
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool always_on_top = false;
};

// The state the commands share, and the way back into the pages. Main thread only.
class BridgeServices {
  public:
    explicit BridgeServices(GtkShell& shell);
    ~BridgeServices();
    BridgeServices(const BridgeServices&) = delete;
    BridgeServices& operator=(const BridgeServices&) = delete;

    GtkShell& shell() { return m_shell; }

    // --- web views and their pages ---------------------------------------------------
    std::uint64_t add_view(const Window& window, WebKitWebView* view, WindowTraits traits);
    // The view's page was replaced (or the view is gone): its frames, listeners and
    // resources go with it.
    void forget_pages(std::uint64_t view_key);
    void remove_view(std::uint64_t view_key);
    const WindowTraits* traits(const Window& window) const;

    // Holds a poll of the frame until a callback is due (or answers it now).
    void hold_poll(std::uint64_t view_key, const std::string& frame, CallReply reply);
    // Has runCallback(handler, data) run in that frame.
    void deliver(std::uint64_t view_key, const std::string& frame, std::int64_t handler, Json data);

    // --- events ------------------------------------------------------------------------
    PageListeners& listeners() { return m_listeners; }
    // From now on, the shell's events of that name reach the pages' listeners too.
    void forward_bus_event(const std::string& event);
    // Emits on the shell's bus; page listeners hear it only when `to_pages`.
    void emit_on_bus(const std::string& event, const std::string& payload, bool to_pages);
    // Sends the event to the page listeners it reaches.
    void emit_to_pages(const std::string& event, const EventTarget& to, const Json& payload);

    // Listeners of a service's own events (the application's, the notifications'), which
    // this platform keeps but never has a reason to call.
    void add_service_listener(std::uint64_t view_key, std::string service, std::string event,
                              std::int64_t handler);
    bool remove_service_listener(std::uint64_t view_key, const std::string& service,
                                 const std::string& event, std::int64_t handler);

    // --- images ------------------------------------------------------------------------
    std::uint64_t add_image(std::uint64_t view_key, RgbaImage image);
    const RgbaImage* image(std::uint64_t view_key, std::uint64_t rid) const;
    // Any resource of the web view.
    bool close_resource(std::uint64_t view_key, std::uint64_t rid);

  private:
    struct Frame {
        std::deque<Json> due;
        std::optional<CallReply> poll;
    };
    struct View {
        Window window;
        WebKitWebView* web_view = nullptr;
        WindowTraits traits;
        std::map<std::string, Frame> frames;
    };
    struct Image {
        std::uint64_t view_key;
        RgbaImage image;
    };

    GtkShell& m_shell;
    // The shell's bus outlives us and never lets go of a listener: ours hold this weakly.
    std::shared_ptr<BridgeServices*> m_self;
    std::map<std::uint64_t, View> m_views;
    std::uint64_t m_next_view = 1;
    PageListeners m_listeners;
    std::set<std::string> m_forwarded;
    bool m_forwarding = true;
    std::set<std::tuple<std::uint64_t, std::string, std::string, std::int64_t>> m_service_listeners;
    std::map<std::uint64_t, Image> m_images;
    std::uint64_t m_next_resource = 1;
};

// The "register_listener" command of a service: the call's "event" and "handler" arguments
// become one of that service's listeners of the calling page.
Result<Json> register_service_listener(BridgeServices& services, const Caller& caller,
                                       const Json& args, std::string service);

}  // namespace dorvexa::platform::gtk
