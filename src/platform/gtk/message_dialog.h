#pragma once

#include <functional>

#include "platform/dialogs.h"

namespace dorvexa::platform::gtk {

// Shows the dialog, modal to no window, and calls `on_answer` once with true when the accepting
// button was pressed (false for the declining button, the close control or Escape). Main thread
// only; returns at once, the answer comes from the main loop.
void present_message_dialog(const MessageDialog& dialog,
                            std::function<void(bool accepted)> on_answer);

// Puts every dialog still waiting for its answer above the other windows. Main thread only;
// called whenever a window is shown.
void raise_open_dialogs();

}  // namespace dorvexa::platform::gtk
