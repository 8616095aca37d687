// Events between pages and the shell's own listeners, over the shell's event bus.

#include <fmt/format.h>

#include "platform/gtk/bridge/bridge_command.h"
#include "platform/gtk/bridge/bridge_services.h"

namespace dorvexa::platform::gtk {
namespace {

// Reads the "event" argument and refuses any name with a character outside the set the message
// lists. Every command in this file calls it first, so listeners and emitters face the same rule,
// and a missing or non-text argument returns text_arg's own error.
Result<std::string> event_name(const Json& args) {
    auto event = text_arg(args, "event");
    if (!event)
        return event;
    if (!valid_event_name(*event))
        return fail("event names may only hold letters, digits and \"-\", \"/\", \":\", \"_\"");
    return event;
}

// A call without "payload" sends JSON null rather than failing, so emitting an event with no data
// is allowed.
Json payload_of(const Json& args) {
    const auto it = args.find("payload");
    return it == args.end() ? Json(nullptr) : *it;
}

// An indent of -1 gives compact one-line text, and error_handler_t::replace puts U+FFFD in place
// of invalid UTF-8 instead of throwing, so any payload can be turned into bus text. With
// ensure_ascii false, non-ASCII characters are written as they are rather than escaped.
std::string bus_text(const Json& payload) {
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void add_event_commands(CommandTable& table) {
    table.add("plugin:event|listen",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  // The name, target and handler are all checked before anything is stored, so a
                  // call with a bad argument leaves no listener behind.
                  auto event = event_name(args);
                  if (!event)
                      return std::unexpected(event.error());
                  // An absent "target" is passed on as nullptr, leaving the default to
                  // parse_event_target, whereas emit_to refuses a call without one.
                  const auto target_arg = args.find("target");
                  auto target =
                      parse_event_target(target_arg == args.end() ? nullptr : &*target_arg);
                  if (!target)
                      return std::unexpected(target.error());
                  auto handler = integer_arg(args, "handler");
                  if (!handler)
                      return std::unexpected(handler.error());
                  // The listener keeps the caller's window and webview labels, view key and frame,
                  // and unlisten matches on the view key. The id returned here is the one a page
                  // passes back as "eventId".
                  const std::uint64_t id =
                      s.listeners().add(PageListener{.event = *event,
                                                     .filter = *target,
                                                     .window_label = caller.window.label,
                                                     .webview_label = caller.webview_label,
                                                     .view = caller.view_key,
                                                     .frame = caller.frame,
                                                     .handler = *handler});
                  // Called only after the listener is stored, and with only the event's name.
                  s.forward_bus_event(*event);
                  return id;
              });

    table.add("plugin:event|unlisten",
              [](BridgeServices& s, const Caller& caller, const Json& args) -> Result<Json> {
                  auto event = event_name(args);
                  if (!event)
                      return std::unexpected(event.error());
                  // Ids of zero or below are accepted and change nothing, and the reply is null
                  // either way.
                  auto id = integer_arg(args, "eventId");
                  if (!id)
                      return std::unexpected(id.error());
                  // Another page's listener, or one already gone, is left alone without a word.
                  if (*id > 0)
                      s.listeners().remove(*event, static_cast<std::uint64_t>(*id),
                                           caller.view_key);
                  return nullptr;
              });

    // To everyone: the shell's listeners and, through the bus, every page's.
    table.add("plugin:event|emit",
              [](BridgeServices& s, const Caller&, const Json& args) -> Result<Json> {
                  // emit_on_bus gets true here and for an "any" target in emit_to, while narrower
                  // targets pass false and reach pages through emit_to_pages.
                  auto event = event_name(args);
                  if (!event)
                      return std::unexpected(event.error());
                  s.emit_on_bus(*event, bus_text(payload_of(args)), true);
                  return nullptr;
              });

    table.add("plugin:event|emit_to",
              [](BridgeServices& s, const Caller&, const Json& args) -> Result<Json> {
                  auto event = event_name(args);
                  if (!event)
                      return std::unexpected(event.error());
                  const auto target_arg = args.find("target");
                  // Unlike listen, this command has no default target.
                  if (target_arg == args.end())
                      return fail("the argument \"target\" is missing");
                  auto target = parse_event_target(&*target_arg);
                  if (!target)
                      return std::unexpected(target.error());
                  // The payload stays as JSON for emit_to_pages and is turned into text only where
                  // it goes to the bus.
                  const Json payload = payload_of(args);
                  // An "any" target behaves exactly like emit.
                  if (target->kind == EventTarget::Kind::any) {
                      s.emit_on_bus(*event, bus_text(payload), true);
                      return nullptr;
                  }
                  // reaches_native decides whether the shell's listeners also get the event, and
                  // the pages matching the target get it in either case.
                  if (reaches_native(*target))
                      s.emit_on_bus(*event, bus_text(payload), false);
                  s.emit_to_pages(*event, *target, payload);
                  return nullptr;
              });
}

}  // namespace dorvexa::platform::gtk
