#pragma once

#include "base/result.h"
#include "platform/shell.h"

namespace dorvexa::shell {

// The setup hook: runs once on the main thread when the event loop is ready and builds
// everything the user sees. An error stops the program.
Result<void> setup_app(const platform::ShellHandle& app);

// The window-event hook: a close request of "main" hides it instead; every other window
// closes normally.
void hide_main_on_close(const platform::ShellHandle& app, const platform::Window& window,
                        platform::WindowEvent& event);

}  // namespace dorvexa::shell
