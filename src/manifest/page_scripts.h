#pragma once

#include <array>
#include <span>
#include <string_view>

namespace dorvexa::manifest {

// The scripts every page of every web view receives, in this order: the core script, then
// one script per plug-in service in byte order of the service names. Each is one line of
// plain ASCII; the list refers to constant texts.
//
// The core script defines the page-global object `window.__DORVEXA__`. Its contract with
// the native bridge:
// - A call dispatches the cancelable DOM event "__dorvexa_call__" on `document` with the
//   JSON text {id, cmd, args} as its detail and returns a promise: `cmd` is the command key
//   ("plugin:window|title"), `args` an object (`{}` when none). The shell's bridge, in an
//   isolated script world the page cannot reach, cancels the event, forwards the call
//   with the frame's real address, and answers with the event "__dorvexa_reply__" (detail
//   {id, ok, value | error}); the promise resolves with the value or rejects with the
//   error text. An event nobody cancelled means no bridge: the promise rejects at once.
//   Callbacks arrive as "__dorvexa_callbacks__" (detail [{id, data}, ...]) and run through
//   runCallback (see platform/bridge/page_bridge_script.h).
// - Commands about a window or web view carry `label`; an absent label means the calling
//   window (or web view). Other argument names are those of each wrapper (for example
//   notify: {options: {title, body, ...}}; path join: {paths: [...]};
//   path resolve_directory: {directory: <number of __DORVEXA__.path.BaseDirectory>}).
// - Native code calls back into the page with
//   `window.__DORVEXA__.core.runCallback(id, data)`: event listeners registered through
//   "plugin:event|listen" {event, target, handler: id} get {event, id, payload}; channels
//   (updater progress, menu and tray actions) get their messages the same way.
// - The labels of the page's own window and web view may be given to the page as
//   `window.__DORVEXA_METADATA__ = {currentWindow: {label}, currentWebview: {label,
//   windowLabel}}`, set before the core script runs; without it, window and web-view
//   wrappers send no label.
// Each plug-in script does nothing when `window.__DORVEXA__` is missing, and otherwise adds
// its service's interface as one member (autostart, deepLink, dialog, notification,
// opener, updater, windowState). "deep-link" listens for the event "deep-link://new-url".
inline constexpr std::size_t kPageScriptCount = 8;

std::span<const std::string_view> page_scripts();

// The services of the scripts, in list order: "core" then the plug-in service names.
std::span<const std::string_view> page_script_services();

// The texts themselves (ui/scripts/core.js and ui/scripts/<service>.js).
std::string_view core_page_script();
std::string_view plugin_page_script(std::string_view service);  // empty for an unknown one

}  // namespace dorvexa::manifest
