#pragma once

#include <string>

#include "base/result.h"

namespace dorvexa::platform::gtk {

// Checks that the address is http or https and that the desktop has a default handler for
// its scheme. Safe on any thread.
Result<void> check_browser_address(const std::string& url);

// Hands an address checked by check_browser_address to the desktop's default handler,
// through GIO: no shell and no command line is built from it. Main thread only; a launch
// that fails later is logged.
void launch_in_browser(const std::string& url);

}  // namespace dorvexa::platform::gtk
