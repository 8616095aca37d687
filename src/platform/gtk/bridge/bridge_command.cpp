/*
 * Gives each page call exactly one answer and keeps the table the bridge dispatches commands from.
 * A CallReply holds references to the engine's reply and its script context; answering sends one
 * string and drops both, so later answers do nothing, while destroying or assigning over an
 * unanswered reply rejects it. Synchronous commands are wrapped so that their result, or a thrown
 * exception's message, becomes the answer.
 */
#include "platform/gtk/bridge/bridge_command.h"

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "platform/bridge/page_call.h"

namespace dorvexa::platform::gtk {

CallReply::CallReply(WebKitScriptMessageReply* reply, JSCContext* context, std::int64_t id)
    : m_reply(webkit_script_message_reply_ref(reply)),
      m_context(JSC_CONTEXT(g_object_ref(context))),
      m_id(id) {}

CallReply::CallReply(CallReply&& other) noexcept
    : m_reply(std::move(other.m_reply)), m_context(std::move(other.m_context)), m_id(other.m_id) {}

CallReply& CallReply::operator=(CallReply&& other) noexcept {
    if (this != &other) {
        // An open reply would otherwise be lost here, so it is rejected first and its page stops
        // waiting.
        if (m_reply != nullptr)
            answer(fail("the call was answered twice"));
        m_reply = std::move(other.m_reply);
        m_context = std::move(other.m_context);
        m_id = other.m_id;
    }
    return *this;
}

CallReply::~CallReply() {
    if (m_reply != nullptr)
        answer(fail("the command ended without an answer"));
}

void CallReply::answer(const Result<Json>& outcome) {
    answer_text(reply_text(m_id, outcome));
}

void CallReply::answer_text(const std::string& text) {
    if (m_reply == nullptr)
        return;
    const GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(m_reply.get(), value.get());
    // Dropping both references marks the reply as answered; a second answer then returns at the
    // null check above.
    release();
}

void CallReply::release() {
    m_reply.reset();
    m_context.reset();
}

void CommandTable::add(std::string key, SyncCommand command) {
    m_commands[std::move(key)] = [command = std::move(command)](BridgeServices& services,
                                                                const Caller& caller,
                                                                const Json& args, CallReply reply) {
        // An argument of the wrong JSON type surfaces as an exception of the JSON library.
        try {
            // Any std::exception from the command becomes a rejection carrying its message.
            reply.answer(command(services, caller, args));
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    };
}

void CommandTable::add_async(std::string key, Command command) {
    // The command gets the reply itself and may answer it later; an existing key is replaced.
    m_commands[std::move(key)] = std::move(command);
}

void CommandTable::add_unavailable(std::string key) {
    // The text is built once, so every call of the key gets the same message.
    std::string text = unavailable_text(key);
    m_commands[std::move(key)] = [text = std::move(text)](BridgeServices&, const Caller&,
                                                          const Json&,
                                                          CallReply reply) { reply.reject(text); };
}

// A family added later replaces any key an earlier one added, since add assigns over existing
// entries.
CommandTable all_commands() {
    CommandTable table;
    add_app_commands(table);
    add_event_commands(table);
    add_image_commands(table);
    add_menu_and_tray_commands(table);
    add_notification_commands(table);
    add_path_commands(table);
    add_webview_commands(table);
    add_window_commands(table);
    return table;
}

const Command* CommandTable::find(std::string_view key) const {
    auto it = m_commands.find(key);
    // The pointer points into the table and is valid only while the table lives.
    return it == m_commands.end() ? nullptr : &it->second;
}

std::string unavailable_text(std::string_view key) {
    return fmt::format("{} is not available in this program on Linux", key);
}

Result<std::string> text_arg(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string())
        return fail(fmt::format("the argument \"{}\" must be a text", name));
    return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    // A missing argument and an explicit null both mean absent; any other non-text value is an
    // error.
    if (it == args.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return fail(fmt::format("the argument \"{}\" must be a text", name));
    return std::optional<std::string>(it->get<std::string>());
}

Result<std::int64_t> integer_arg(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    if (it != args.end() && it->is_number_integer())
        return it->get<std::int64_t>();
    if (it != args.end() && it->is_number_float()) {
        const double value = it->get<double>();
        // A float is taken when whole and under 9e15 in magnitude, below 2^53, where doubles still
        // hold every integer exactly: 3.0 gives 3, while 3.5 or 1e16 fail.
        if (std::abs(value) < 9.0e15 && std::floor(value) == value)
            return static_cast<std::int64_t>(value);
    }
    return fail(fmt::format("the argument \"{}\" must be an integer", name));
}

Result<double> number_arg(const Json& args, std::string_view name) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_number())
        return fail(fmt::format("the argument \"{}\" must be a number", name));
    return it->get<double>();
}

}  // namespace dorvexa::platform::gtk
