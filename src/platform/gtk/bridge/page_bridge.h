#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"
#include "platform/window.h"

namespace dorvexa::platform::gtk {

class GtkShell;

// The page side of the shell: every page of every web view gets the page scripts, and
// every call a page makes is checked against the command authority before it is carried
// out. Who calls is taken from the engine: the frame's address and whether it is the top
// frame from a script of ours in an isolated world (see platform/bridge/page_bridge_script.h),
// the web view and its window from the view the message arrived on. Main thread only.
class PageBridge {
  public:
    explicit PageBridge(GtkShell& shell);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Gives the view's pages their scripts and their way to the shell. Call it after the
    // view exists and before it loads anything; the view may be destroyed at any time.
    void attach(const Window& window, const WindowDescription& description, WebKitWebView* view);

  private:
    struct Attachment;
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer attachment);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer attachment);
    static void on_view_gone(gpointer attachment, GObject* view);

    void handle(Attachment& attachment, JSCValue* message, WebKitScriptMessageReply* reply);

    GtkShell& m_shell;
    BridgeServices m_services;
    CommandTable m_commands;
    // Held weakly by each attachment, so a view that outlives the bridge finds it gone.
    std::shared_ptr<PageBridge*> m_self;
};

}  // namespace dorvexa::platform::gtk
