#pragma once

#include <string>
#include <string_view>

namespace dorvexa::platform {

// Top-level navigations that make no request of their own.
//
// The navigation gate judges a top-level load when its request is about to leave the web
// process. A load of about:, data: or blob: addresses makes no request, so the gate never
// sees it, and a page could replace itself with a blank page past the navigation handler.
// These navigations are caught in the page instead: a script of ours, in an isolated world
// of the top frame that the page cannot reach, listens to the engine's "navigate" event
// (the first listener, as it runs before any script of the page). For a cross-document
// navigation to an address the gate does not see, it cancels the navigation and posts the
// address, a plain string, to the handler kNavigationHandler of that world; the shell asks
// the navigation handler and, on "allow", loads the address itself. Same-document
// navigations (fragments, history.pushState) keep the document's origin and pass.
//
// A link the user clicks goes the same way even to an address the gate sees: once the engine
// starts such a navigation it connects to the link's host at once, before its request leaves
// for the gate, so a host the navigation handler sends away would still see a connection.
inline constexpr const char* kNavigationWorld = "dorvexa-navigation";
inline constexpr const char* kNavigationHandler = "navigation";

// The script of that world, for the application's own scheme `app_scheme` (letters, digits,
// "+", "-" and "." only; anything else is left out of the script).
std::string navigation_hook_script(std::string_view app_scheme);

// Whether a top-level load of `url` makes a request that the navigation gate judges: the
// http and https schemes and the application's own scheme `app_scheme` (ASCII, compared
// without regard to case, as schemes are).
bool load_meets_gate(std::string_view url, std::string_view app_scheme);

}  // namespace dorvexa::platform
