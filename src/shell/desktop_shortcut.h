#pragma once

#include "base/result.h"
#include "platform/shell.h"

namespace dorvexa::shell {

// Puts the shortcut "Dorvexa" to the running executable (working folder its folder) on the
// user's desktop, replacing one of that name, then tells the user in a notification whose
// own result is ignored. The error is a text for the caller's log line.
Result<void> create_desktop_shortcut(const platform::ShellHandle& app);

}  // namespace dorvexa::shell
