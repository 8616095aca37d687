#pragma once

#include "platform/geometry.h"
#include "platform/shell.h"

namespace dorvexa::platform {

// Centres the window on its monitor at the given logical size. Without a known monitor, or
// when the query or the move fails, the window stays where the system put it.
void centre_on_monitor(const ShellHandle& app, const Window& window, LogicalSize size);

}  // namespace dorvexa::platform
