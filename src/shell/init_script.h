#pragma once

#include <string_view>

#include "base/embedded_scripts.h"

namespace dorvexa::shell {

// The main window's initialisation script, run in the top-level frame at document start,
// before the page's own scripts. It adapts the service's web application, written for a
// browser tab, to one desktop window that is closed and reopened:
// - a "chrome" object with an empty "runtime" for pages that look for one;
// - links with target "_blank" and window.open stay in this window;
// - session storage is mirrored into local storage ("__qvSessionMirror") every 3 s, on
//   "pagehide" and when the page becomes hidden, and restored from it while logged in
//   (a "token" in local storage), since session storage does not survive a restart;
// - a login page opened within 9.5 hours of the last activity of a logged-in session
//   ("__qvLastActive") goes straight to the home page.
// Every procedure swallows its own errors: the page must never notice the script.
// The text is ui/scripts/init-script.js.
inline const std::string_view& kMainInitScript = embedded_scripts::kInitScript;

}  // namespace dorvexa::shell
