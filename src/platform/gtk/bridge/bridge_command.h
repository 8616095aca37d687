#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/json.h"
#include "base/result.h"
#include "manifest/command_authority.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/window.h"

namespace dorvexa::platform::gtk {

class BridgeServices;

// Who made a call, as the engine tells it.
struct Caller {
    Window window;
    std::string webview_label;
    WebKitWebView* view = nullptr;
    std::uint64_t view_key = 0;
    manifest::CallOrigin origin;
    bool top_frame = false;
    std::string frame;  // the calling document's token
};

// The one answer to a page's call. An answer dropped without being given rejects the
// call, so a command that forgets to answer never leaves a page waiting for ever.
class CallReply {
  public:
    CallReply(WebKitScriptMessageReply* reply, JSCContext* context, std::int64_t id);
    CallReply(CallReply&& other) noexcept;
    CallReply& operator=(CallReply&& other) noexcept;
    CallReply(const CallReply&) = delete;
    CallReply& operator=(const CallReply&) = delete;
    ~CallReply();

    void answer(const Result<Json>& outcome);
    void resolve(Json value) { answer(Result<Json>(std::move(value))); }
    void reject(std::string message) { answer(fail(std::move(message))); }
    // Answers with the text itself, not wrapped as a call's reply (the callbacks of a poll).
    void answer_text(const std::string& text);

  private:
    void release();

    Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> m_reply;
    GObjectPtr<JSCContext> m_context;
    std::int64_t m_id = 0;
};

// A command as the bridge runs it, on the main thread, once the call has been allowed.
using Command =
    std::function<void(BridgeServices&, const Caller&, const Json& args, CallReply reply)>;
using SyncCommand = std::function<Result<Json>(BridgeServices&, const Caller&, const Json& args)>;

class CommandTable {
  public:
    void add(std::string key, SyncCommand command);
    void add_async(std::string key, Command command);
    // Answers every call of `key` with an error saying this platform does not offer it.
    void add_unavailable(std::string key);
    const Command* find(std::string_view key) const;

  private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// The families, each in its commands_<family>.cpp.
void add_app_commands(CommandTable& table);
void add_event_commands(CommandTable& table);
void add_notification_commands(CommandTable& table);
void add_window_commands(CommandTable& table);
void add_webview_commands(CommandTable& table);
void add_path_commands(CommandTable& table);
void add_image_commands(CommandTable& table);
void add_menu_and_tray_commands(CommandTable& table);
// Every family's commands: what the page bridge answers.
CommandTable all_commands();

// The error text of a command this platform does not offer.
std::string unavailable_text(std::string_view key);

// --- argument readers: an error names the argument ----------------------------------------
Result<std::string> text_arg(const Json& args, std::string_view name);
Result<std::optional<std::string>> optional_text_arg(const Json& args, std::string_view name);
Result<std::int64_t> integer_arg(const Json& args, std::string_view name);
Result<double> number_arg(const Json& args, std::string_view name);

}  // namespace dorvexa::platform::gtk
