/*
 * Connects each web view's pages to the shell's commands. attach adds the page scripts and the
 * isolated-world bridge script to the view's content manager and registers a reply-taking message
 * handler in that world. It also ties a heap Attachment to the view's life, which the view's weak
 * reference frees. handle parses each message and parks polls with the services. Every other call
 * gets a Caller built from its URL, frame and view, is checked against the authority, then runs
 * from the command table with a reply it takes over. A committed load makes the services forget
 * the view's pages.
 */
#include "platform/gtk/bridge/page_bridge.h"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "base/log.h"
#include "build_settings.h"
#include "platform/bridge/page_bridge_script.h"
#include "platform/bridge/page_call.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web/asset_scheme.h"

namespace dorvexa::platform::gtk {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

// Returns the property only when it is a JavaScript string; a missing property or any other type
// gives nullopt.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    std::optional<std::string> out;
    if (value != nullptr && jsc_value_is_string(value.get()))
        out = GCharPtr(jsc_value_to_string(value.get())).get();
    return out;
}

// Only a real boolean true counts, so a truthy string or number such as "yes" or 1 reads as false.
bool true_property(JSCValue* object, const char* name) {
    const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    return value != nullptr && jsc_value_is_boolean(value.get()) &&
           jsc_value_to_boolean(value.get());
}

void add_script(WebKitUserContentManager* manager, std::string_view text,
                WebKitUserScriptInjectionTime when, const char* world) {
    const std::string source(text);
    // A null world puts the script in the page's own world; otherwise it runs in the named
    // isolated world. Either way it is injected into all frames.
    const UserScriptPtr script(
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, when,
                                     nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, when, world,
                                               nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

struct PageBridge::Attachment {
    std::weak_ptr<PageBridge*> bridge;
    Window window;
    std::string webview_label;
    // The view itself; its lifetime is tracked by the weak reference set in attach, which frees
    // this record.
    WebKitWebView* view = nullptr;
    // Holds its own reference, so the manager is still usable in on_view_gone when the handlers
    // are disconnected.
    GObjectPtr<WebKitUserContentManager> manager;
    // The services' key for this view, passed back to drop its pages, polls and record.
    std::uint64_t view_key = 0;
};

PageBridge::PageBridge(GtkShell& shell)
    : m_shell(shell),
      m_services(shell),
      m_commands(all_commands()),
      m_self(std::make_shared<PageBridge*>(this)) {}

PageBridge::~PageBridge() {
    // Resetting first expires every attachment's weak pointer. Any callback from then on finds the
    // bridge gone instead of reaching members that are being destroyed.
    m_self.reset();
}

void PageBridge::attach(const Window& window, const WindowDescription& description,
                        WebKitWebView* view) {
    const WindowTraits traits{.resizable = description.resizable,
                              .minimizable = description.minimizable,
                              .maximizable = description.maximizable,
                              .always_on_top = description.always_on_top};
    // Nothing owns the attachment until the view is finalized, when on_view_gone deletes it. The
    // manager is filled in afterwards so that it takes a new reference.
    auto* attachment = new Attachment{m_self, window,  window.label,
                                      view,   nullptr, m_services.add_view(window, view, traits)};
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    attachment->manager.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager)));

    // The page's interface, in the page's own world and in every frame: which calls may
    // go through is the authority's decision, not the script's presence.
    for (std::string_view text : m_shell.context().page_scripts)
        add_script(manager, text, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr);
    // The bridge script goes only into kBridgeWorld, the same world the message handler is
    // registered for below.
    add_script(manager, bridge_world_script(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
               kBridgeWorld);
    if constexpr (settings::kTestBuild) {
        // Test builds only: a script of the test's in every page, to drive the embedded
        // pages that a test cannot serve itself.
        if (const char* probe = std::getenv("DORVEXA_TEST_PAGE_SCRIPT");
            probe != nullptr && *probe != '\0')
            add_script(manager, probe, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr);
    }

    // The detailed signal name limits the connection to messages for this handler.
    const std::string signal = fmt::format("script-message-with-reply-received::{}", kHandlerName);
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), attachment);
    // A failed registration is only logged: the view keeps its scripts, but its pages' calls reach
    // no handler.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            manager, kHandlerName, kBridgeWorld))
        log_err(fmt::format("[bridge] window \"{}\": the page bridge could not be registered",
                            window.label));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), attachment);
    // The weak reference fires when the view is finalized. That is the only place the attachment
    // is freed.
    g_object_weak_ref(G_OBJECT(view), on_view_gone, attachment);
}

void PageBridge::on_view_gone(gpointer data, GObject*) {
    std::unique_ptr<Attachment> attachment(static_cast<Attachment*>(data));
    // The attachment is about to be freed, so every handler on the manager that carries it as data
    // is disconnected first.
    g_signal_handlers_disconnect_by_data(attachment->manager.get(), attachment.get());
    attachment->manager.reset();
    // If the bridge is already gone, no services remain to remove the view from.
    if (auto bridge = attachment->bridge.lock())
        (*bridge)->m_services.remove_view(attachment->view_key);
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A committed top-level load replaces the page and every frame in it.
    auto* attachment = static_cast<Attachment*>(data);
    // Every other load event leaves the services' state alone.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    if (auto bridge = attachment->bridge.lock())
        (*bridge)->m_services.forget_pages(attachment->view_key);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer data) {
    auto* attachment = static_cast<Attachment*>(data);
    // TRUE is returned in both paths, telling WebKit the message was handled and the reply taken
    // care of.
    auto bridge = attachment->bridge.lock();
    if (!bridge) {
        webkit_script_message_reply_return_error_message(reply, "the shell is gone");
        return TRUE;
    }
    (*bridge)->handle(*attachment, message, reply);
    return TRUE;
}

void PageBridge::handle(Attachment& attachment, JSCValue* message,
                        WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "not a bridge message");
        return;
    }
    JSCContext* context = jsc_value_get_context(message);
    // A missing url or frame reads as an empty string, and a missing top reads as not the top
    // frame.
    const std::string url = string_property(message, "url").value_or("");
    const std::string frame = string_property(message, "frame").value_or("");
    const bool top = true_property(message, "top");

    if (true_property(message, "poll")) {
        // A poll is parked with id 0, and no call is parsed from it.
        m_services.hold_poll(attachment.view_key, frame, CallReply(reply, context, 0));
        return;
    }

    const auto text = string_property(message, "call");
    if (!text) {
        CallReply(reply, context, 0).reject("the message carries no call");
        return;
    }
    // Refused before anything else is done with it, and answered with its own id wherever
    // that can be read, so the page's promise settles.
    auto call = parse_page_call(*text);
    if (!call) {
        log_err(fmt::format("[bridge] unreadable call in window \"{}\" from {}{}: {}",
                            loggable(attachment.window.label), origin_for_log(url),
                            top ? "" : " (in a frame)", loggable(call.error().message)));
        CallReply(reply, context, refused_call_id(*text)).reject(call.error().message);
        return;
    }
    // From here on, every answer carries the call's own id.
    CallReply answer(reply, context, call->id);
    const Caller caller{.window = attachment.window,
                        .webview_label = attachment.webview_label,
                        .view = attachment.view,
                        .view_key = attachment.view_key,
                        .origin = call_origin_of(url, kAppOrigin),
                        .top_frame = top,
                        .frame = frame};

    const auto& authority = m_shell.context().authority;
    // The authority is asked before the command table. A name it refuses therefore gets the
    // refusal text whether or not such a command exists.
    if (!authority.allows(call->cmd, caller.origin, caller.window.label, caller.webview_label)) {
        log_err(refusal_log_line(call->cmd, caller.window.label, origin_for_log(url), top));
        answer.reject(manifest::refusal_text(call->cmd));
        return;
    }

    const Command* command = m_commands.find(call->cmd);
    if (command == nullptr) {
        answer.reject(unavailable_text(call->cmd));
        return;
    }
    // The answer is moved into the command, which may reply at once or later. After this line the
    // bridge no longer holds it.
    try {
        (*command)(m_services, caller, call->args, std::move(answer));
    } catch (const std::exception& e) {
        // The reply, if still held, has answered with an error on its way out.
        log_err(fmt::format("[bridge] {} failed in window \"{}\": {}", loggable(call->cmd),
                            caller.window.label, e.what()));
    }
}

}  // namespace dorvexa::platform::gtk
