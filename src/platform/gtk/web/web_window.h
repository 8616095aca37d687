#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/window.h"

namespace dorvexa::platform::gtk {

// What a window tells the shell. Both run on the main thread.
struct WebWindowListener {
    std::function<void(const Window&, WindowEvent&)> on_event;
    // The native window is gone; the WebWindow may be disposed of once this returns.
    std::function<void(const Window&)> on_destroyed;
    // The web view exists and has loaded nothing yet: the place to give its pages what
    // every page receives (the page bridge).
    std::function<void(const Window&, const WindowDescription&, WebKitWebView*)> view_created;
};

// One top-level GTK window holding one web view, built from a window description. Lives on
// the main thread.
class WebWindow {
  public:
    // Builds the window and its web view and starts loading the content. The window is not
    // shown, whatever the description says: the caller shows it once the services have had
    // their say, so that a window built hidden is never mapped at all. With a `process_peer`
    // the view runs its pages in that view's web process instead of starting one of its own.
    static Result<std::unique_ptr<WebWindow>> build(WebKitWebContext* context, const Window& handle,
                                                    WindowDescription description,
                                                    WebWindowListener listener,
                                                    WebKitWebView* process_peer = nullptr);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const Window& handle() const { return m_handle; }
    const WindowDescription& description() const { return m_description; }
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }
    std::uint64_t page_id() const { return m_page_id; }

    // The navigation handler's verdict on a top-level load of this window.
    bool allows_navigation(const std::string& url);
    // What the navigation gate asks for a top-level request that is leaving the web process.
    bool gate_allows(const std::string& url);

    void show();
    void hide();
    bool visible() const;
    void focus();
    void unminimize();
    void close();
    void navigate(const std::string& url);
    std::string url() const;
    // In logical pixels of the window's screen.
    void move_to(int x, int y);
    void eval(const std::string& script);

  private:
    WebWindow(const Window& handle, WindowDescription description, WebWindowListener listener);
    Result<void> create_view(WebKitWebContext* context, WebKitWebView* process_peer);
    void create_window();
    void connect_signals();
    void disconnect_signals();
    void report_page_load(PageLoadEvent event);
    void report_load_failure(const char* uri, std::string reason);

    static void on_realize(GtkWidget* widget, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_navigation_message(WebKitUserContentManager* content,
                                      WebKitJavascriptResult* message, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                   GError* error, gpointer self);
    static gboolean on_tls_failed(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer self);
    static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer self);

    void emit(WindowEventKind kind);

    Window m_handle;
    WindowDescription m_description;
    WebWindowListener m_listener;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::uint64_t m_page_id = 0;
    bool m_destroyed = false;

    // The current top-level load: whether it committed and whether it failed.
    bool m_load_committed = false;
    // A clicked link that the navigation handler allowed, until its request meets the gate.
    std::optional<std::string> m_decided_link;
    bool m_load_failed = false;

    std::optional<PhysicalPosition> m_last_position;
    std::optional<PhysicalSize> m_last_size;
};

}  // namespace dorvexa::platform::gtk
