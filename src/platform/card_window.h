#pragma once

#include <string>

#include "platform/geometry.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace dorvexa::platform {

// A card: a small frameless, shadowless, transparent window above all others, showing one
// embedded page at a fixed size, shown at once (the splash and the update progress).
WindowDescription card_window_description(std::string label, std::string page, std::string title,
                                          LogicalSize size);

// Centres the window on its monitor at the given logical size. Without a known monitor, or
// when the query or the move fails, the window stays where the system put it.
void centre_on_monitor(const ShellHandle& app, const Window& window, LogicalSize size);

}  // namespace dorvexa::platform
