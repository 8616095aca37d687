#pragma once

#include "platform/shell.h"

namespace dorvexa::shell {

inline constexpr const char* kFirstRunMarker = "first-run-done";

// Setup step 13: once per user (while the marker "first-run-done" is missing from the
// application data folder), turn start at logon on and create the desktop shortcut, each
// reported in one line, then write the marker whatever they gave. Nothing here fails setup.
void perform_first_run_actions(const platform::ShellHandle& app);

}  // namespace dorvexa::shell
