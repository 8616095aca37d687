/*
 * Builds and drives one GTK top-level window that holds one WebKit view. build creates the view
 * (settings, scripts, web context or process peer), then the window around it, connects the
 * signals, lets the listener prepare the view and starts the load, leaving the window hidden until
 * show. Static signal handlers get the WebWindow back through the user-data pointer and turn GTK
 * and engine events into listener calls and description callbacks. Navigation is judged both by
 * on_navigation_message and by gate_allows, which share m_decided_link so an allowed link click is
 * not judged twice. The destructor and on_destroy both disconnect every handler that has this
 * object as its data.
 */
#include "platform/gtk/web/web_window.h"

#include <utility>

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/web/asset_scheme.h"
#include "platform/navigation_hook.h"

namespace dorvexa::platform::gtk {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

// Clamps a length to 1 through 1000000. NaN, infinity and anything below 1 give 1; 799.6 rounds to
// 800, and 2e6 gives 1000000.
int logical(double length) {
    if (!std::isfinite(length) || length < 1)
        return 1;
    return length > 1e6 ? 1000000 : static_cast<int>(std::lround(length));
}

std::string content_url(const WindowContent& content) {
    // All leading slashes are stripped, so "//index.html" reaches app_page_url as "index.html". A
    // remote URL is used as given.
    if (const auto* page = std::get_if<AppPage>(&content)) {
        std::string_view path = page->path;
        while (path.starts_with('/'))
            path.remove_prefix(1);
        return app_page_url(path);
    }
    return std::get<RemoteUrl>(content).url;
}

// The engine's navigation events, off by default in this engine, carry the hook for the
// loads the navigation gate does not see (navigation_hook.h). False where the engine lacks them.
bool enable_navigation_events(WebKitSettings* settings) {
    const Owned<WebKitFeatureList, webkit_feature_list_unref> features(
        webkit_settings_get_all_features());
    bool found = false;
    // The loop stops at the first feature with the matching identifier.
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()) && !found; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "NavigationAPI") == 0) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            found = true;
        }
    }
    return found;
}

void add_navigation_hook(WebKitUserContentManager* content, WebKitSettings* settings,
                         const std::string& label) {
    // Without navigation events no hook script is added; the message handler in connect_signals is
    // still registered.
    if (!enable_navigation_events(settings)) {
        log_err(fmt::format(
            "[shell] window \"{}\": this web engine has no navigation events; a page may still "
            "load about:, data: or blob: addresses past the navigation handler",
            label));
        return;
    }
    const std::string source = navigation_hook_script(kAppScheme);
    // The script runs in kNavigationWorld, in the top frame only, at document start so it is in
    // place before page scripts run. Its messages come back through the handler registered in the
    // same world in connect_signals.
    const UserScriptPtr script(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kNavigationWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

// Connections and look-ups the engine makes ahead of time, on the page's word alone, to hosts
// the navigation handler may never let the window reach.
void turn_off_speculative_connections(WebKitSettings* settings) {
    // Deprecated, and a no-op in newer engines; set through the property so that no
    // deprecation warning is needed where it still does something.
    g_object_set(settings, "enable-dns-prefetching", FALSE, nullptr);
    const Owned<WebKitFeatureList, webkit_feature_list_unref> features(
        webkit_settings_get_all_features());
    // Identifiers this engine lacks simply never match, so nothing fails on older engines.
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        const char* id = webkit_feature_get_identifier(feature);
        for (const char* off :
             {"LinkPreconnect", "LinkDNSPrefetch", "LinkPreconnectEarlyHints", "LinkPrefetch"})
            if (g_strcmp0(id, off) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

}  // namespace

// Private: only build makes a WebWindow, so no one can skip the setup order below.
WebWindow::WebWindow(const Window& handle, WindowDescription description,
                     WebWindowListener listener)
    : m_handle(handle), m_description(std::move(description)), m_listener(std::move(listener)) {}

Result<std::unique_ptr<WebWindow>> WebWindow::build(WebKitWebContext* context, const Window& handle,
                                                    WindowDescription description,
                                                    WebWindowListener listener,
                                                    WebKitWebView* process_peer) {
    // If create_view fails, this unique_ptr deletes the object while m_window is still null, and
    // the destructor does nothing.
    std::unique_ptr<WebWindow> window(
        new WebWindow(handle, std::move(description), std::move(listener)));
    if (auto made = window->create_view(context, process_peer); !made)
        return std::unexpected(made.error());
    // The window comes after the view because create_window sizes and adds m_view. Signals come
    // after both exist, and view_created runs before the first load so its setup reaches the first
    // page.
    window->create_window();
    window->connect_signals();
    if (window->m_listener.view_created)
        window->m_listener.view_created(handle, window->m_description, window->m_view);
    webkit_web_view_load_uri(window->m_view, content_url(window->m_description.content).c_str());
    return window;
}

WebWindow::~WebWindow() {
    // After on_destroy the widget is already gone; before create_window there is none.
    if (m_destroyed || m_window == nullptr)
        return;
    // Disconnecting first keeps the destroy signal from reaching on_destroy on an object that is
    // being deleted.
    disconnect_signals();
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

Result<void> WebWindow::create_view(WebKitWebContext* context, WebKitWebView* process_peer) {
    const WindowDescription& d = m_description;

    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // Software rendering alone costs some 60 MiB less per web process and keeps
    // transparent windows working.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Page script cannot open windows on its own.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    turn_off_speculative_connections(settings.get());
    if (d.user_agent) {
        webkit_settings_set_user_agent(settings.get(), d.user_agent->c_str());
        // The engine refuses a text outside the HTTP product grammar with a mere warning
        // and keeps its own: only reading it back tells.
        if (g_strcmp0(webkit_settings_get_user_agent(settings.get()), d.user_agent->c_str()) != 0) {
            return fail(fmt::format("window \"{}\": the web view refused the user agent \"{}\"",
                                    d.label, *d.user_agent));
        }
    }

    const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The description's script goes to the default world in the top frame at document start, apart
    // from the navigation hook's world.
    if (d.initialization_script) {
        const UserScriptPtr script(webkit_user_script_new(
            d.initialization_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    // The hook is added only when a navigation handler exists.
    if (d.on_navigation)
        add_navigation_hook(content.get(), settings.get(), d.label);

    // A related view shares only the web process (and so the peer's web context, which the
    // engine refuses to be told twice): its settings and scripts stay this window's own
    // because they are given here explicitly.
    m_view = process_peer != nullptr
                 ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", process_peer,
                                                "settings", settings.get(), "user-content-manager",
                                                content.get(), nullptr))
                 : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "settings", settings.get(), "user-content-manager",
                                                content.get(), nullptr));
    m_page_id = webkit_web_view_get_page_id(m_view);

    // A clear view background is needed for a transparent window to show through.
    if (d.transparent_background) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    return {};
}

void WebWindow::create_window() {
    const WindowDescription& d = m_description;
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, d.title.c_str());
    gtk_window_set_decorated(m_window, d.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(m_window, d.always_on_top ? TRUE : FALSE);

    if (d.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
        // If the screen has no RGBA visual, the window keeps the default visual but still paints
        // itself.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(m_window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }

    const int width = logical(d.inner_size.width);
    const int height = logical(d.inner_size.height);
    // A resizable window gets only a default size, which the user may change later.
    if (d.resizable) {
        gtk_window_set_default_size(m_window, width, height);
    } else {
        // A window that cannot be resized takes its child's requested size.
        gtk_widget_set_size_request(GTK_WIDGET(m_view), width, height);
        gtk_window_set_resizable(m_window, FALSE);
    }
    if (d.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = logical(d.min_inner_size->width);
        hints.min_height = logical(d.min_inner_size->height);
        // Only the minimum size is hinted; no maximum is set.
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    // The child is marked visible; the window itself stays unmapped until show().
    gtk_widget_show(GTK_WIDGET(m_view));
}

void WebWindow::connect_signals() {
    // Every handler gets this as its data, which is what disconnect_signals matches on.
    g_signal_connect(m_window, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
    if (m_description.on_navigation) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
        // The detail in the signal name selects messages sent to kNavigationHandler only.
        const std::string signal = fmt::format("script-message-received::{}", kNavigationHandler);
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_navigation_message), this);
        // A failed registration is logged and the window still works, only without hook messages.
        if (!webkit_user_content_manager_register_script_message_handler_in_world(
                content, kNavigationHandler, kNavigationWorld))
            log_err(
                fmt::format("[shell] window \"{}\": the navigation hook could not be registered",
                            m_handle.label));
    }
}

void WebWindow::disconnect_signals() {
    // Removes handlers from the window, the view and the view's content manager, all matched by
    // this object.
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    g_signal_handlers_disconnect_by_data(m_view, this);
}

// --- navigation and loads --------------------------------------------------------------

bool WebWindow::gate_allows(const std::string& url) {
    // A link click allowed a moment ago comes to the gate once more, as its request leaves.
    if (auto decided = std::exchange(m_decided_link, std::nullopt); decided && *decided == url)
        return true;
    // The stored link is consumed on every call. Example: a click allowed for A stores A; the gate
    // then asks about A and gets true without a second verdict. If it asks about B first, A is
    // dropped and B is judged.
    return allows_navigation(url);
}

bool WebWindow::allows_navigation(const std::string& url) {
    // With no handler every load is allowed.
    if (!m_description.on_navigation)
        return true;
    try {
        // An exception from the handler cancels the load instead of escaping into a GLib callback.
        return m_description.on_navigation(url) == NavigationDecision::allow;
    } catch (const std::exception& e) {
        log_err(fmt::format("[shell] window \"{}\": navigation handler failed, load cancelled: {}",
                            m_handle.label, e.what()));
        return false;
    }
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
    // Top-level navigations are judged by the navigation gate right before their request
    // leaves the web process: here the frame is unknown. Requests for a new window open
    // nothing (the page's own script turns wanted ones into navigations of this window).
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // FALSE leaves every other decision to the engine's default handling.
    return FALSE;
}

void WebWindow::on_navigation_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                      gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    // A message that is not a string is ignored.
    if (!jsc_value_is_string(value))
        return;
    const std::string url = GCharPtr(jsc_value_to_string(value)).get();
    // The page's navigation is cancelled already. A clicked link that the handler allows is
    // loaded here, and its request passes the gate without a second verdict.
    if (!self->allows_navigation(url))
        return;
    // Only loads that go through the gate are remembered; the others never ask the gate.
    if (load_meets_gate(url, kAppScheme))
        self->m_decided_link = url;
    webkit_web_view_load_uri(self->m_view, url.c_str());
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Returning no widget means the engine creates no new view.
    return nullptr;
}

void WebWindow::report_page_load(PageLoadEvent event) {
    if (!m_description.on_page_load)
        return;
    // Exceptions are logged and contained so they never unwind through GTK.
    try {
        m_description.on_page_load(event);
    } catch (const std::exception& e) {
        log_err(fmt::format("[shell] window \"{}\": page-load handler failed: {}", m_handle.label,
                            e.what()));
    }
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Both flags are reset for each new load, so a previous failure does not hide this
            // load's finish.
            self->m_load_committed = false;
            self->m_load_failed = false;
            self->report_page_load(PageLoadEvent::started);
            break;
        // A redirect changes neither flag.
        case WEBKIT_LOAD_REDIRECTED:
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->m_load_committed = true;
            break;
        case WEBKIT_LOAD_FINISHED:
            // The engine ends a failed load with FINISHED too: only a committed page that did
            // not fail has loaded.
            if (self->m_load_committed && !self->m_load_failed)
                self->report_page_load(PageLoadEvent::finished);
            break;
    }
}

void WebWindow::report_load_failure(const char* uri, std::string reason) {
    if (!m_description.on_load_failed)
        return;
    try {
        // A null URI is reported as an empty string.
        m_description.on_load_failed(LoadFailure{uri ? uri : "", std::move(reason)});
    } catch (const std::exception& e) {
        log_err(fmt::format("[shell] window \"{}\": load-failure handler failed: {}",
                            m_handle.label, e.what()));
    }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Setting this flag keeps the FINISHED that follows from being reported as a loaded page.
    self->m_load_failed = true;
    self->report_load_failure(uri, error && error->message ? error->message : "");
    // TRUE keeps the engine's own error page out: the previous page stays.
    return TRUE;
}

gboolean WebWindow::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags errors, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->m_load_failed = true;
    // The flags are shown in hex, e.g. 5 as 0x5.
    self->report_load_failure(
        uri,
        fmt::format("the server's TLS certificate was not accepted (GTlsCertificateFlags {:#x})",
                    static_cast<unsigned>(errors)));
    return TRUE;
}

void WebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // The URI reported is whatever the view shows at that moment, and may be null.
    self->m_load_failed = true;
    const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated";
    log_err(fmt::format("[shell] window \"{}\": its web process ended ({})", self->m_handle.label,
                        how));
    self->report_load_failure(webkit_web_view_get_uri(self->m_view),
                              fmt::format("the web process {}", how));
}

// --- window events ---------------------------------------------------------------------

void WebWindow::emit(WindowEventKind kind) {
    // The event lives only for this call, so nothing the listener sets on it is read back.
    WindowEvent event(kind);
    if (m_listener.on_event)
        m_listener.on_event(m_handle, event);
}

// Runs at realize because the GdkWindow that takes the frame functions exists only from then on.
void WebWindow::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    const WindowDescription& d = self->m_description;
    // What the window manager offers on the frame; GTK has no per-function setters.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (d.resizable)
        functions |= GDK_FUNC_RESIZE;
    if (d.minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    // Maximize also needs resizable. Example: resizable false and maximizable true give only move
    // and close, plus minimize if allowed.
    if (d.maximizable && d.resizable)
        functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    WindowEvent event(WindowEventKind::close_requested);
    if (self->m_listener.on_event)
        self->m_listener.on_event(self->m_handle, event);
    // TRUE stops GTK from destroying the window, so a listener can veto the close.
    return event.close_prevented() ? TRUE : FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->emit(WindowEventKind::focused);
    // FALSE lets GTK's default focus handling run as well.
    return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebWindow*>(data)->emit(WindowEventKind::unfocused);
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Logical to physical by the integer scale: at scale 2, x 100 becomes 200.
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalPosition position{event->x * scale, event->y * scale};
    const PhysicalSize size{event->width * scale, event->height * scale};
    // On the first event both optionals are empty, so moved and resized are both emitted.
    const bool moved = self->m_last_position != position;
    const bool resized = self->m_last_size != size;
    self->m_last_position = position;
    self->m_last_size = size;
    if (moved)
        self->emit(WindowEventKind::moved);
    if (resized)
        self->emit(WindowEventKind::resized);
    return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // The flag keeps the destructor from destroying the widget a second time.
    self->m_destroyed = true;
    // Disconnecting before anything else stops further signals from reaching this object.
    self->disconnect_signals();
    self->emit(WindowEventKind::destroyed);
    // This call comes last because the listener may dispose of this WebWindow once it returns.
    if (self->m_listener.on_destroyed)
        self->m_listener.on_destroyed(self->m_handle);
}

// --- operations --------------------------------------------------------------------------

void WebWindow::show() {
    gtk_widget_show(GTK_WIDGET(m_window));
}

void WebWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(m_window));
}

bool WebWindow::visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(m_window));
}

void WebWindow::focus() {
    // Presenting would also map a hidden window; focusing one must not show it.
    if (!gtk_widget_get_visible(GTK_WIDGET(m_window)))
        return;
    gtk_window_present(m_window);
}

void WebWindow::unminimize() {
    gtk_window_deiconify(m_window);
}

void WebWindow::close() {
    // The destroy signal that follows runs on_destroy.
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

void WebWindow::navigate(const std::string& url) {
    // A load that makes no request never meets the navigation gate: it is judged here.
    if (!load_meets_gate(url, kAppScheme) && !allows_navigation(url))
        return;
    webkit_web_view_load_uri(m_view, url.c_str());
}

std::string WebWindow::url() const {
    const char* uri = webkit_web_view_get_uri(m_view);
    // Before any load the view has no URI, so this returns an empty string.
    return uri != nullptr ? uri : "";
}

void WebWindow::move_to(int x, int y) {
    gtk_window_move(m_window, x, y);
}

void WebWindow::eval(const std::string& script) {
    // No callback is given, so the result and any error of the script are discarded.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace dorvexa::platform::gtk
