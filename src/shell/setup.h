#pragma once

#include <functional>

#include <memory>

#include "base/result.h"
#include "platform/shell.h"
#include "shell/error_page_url.h"
#include "shell/load_watchdog.h"

namespace dorvexa::shell {

// What the setup hook shares with the handlers and threads it starts. The program uses the
// defaults; tests give a fresh error-page address and a short watchdog step.
struct SetupOptions {
    std::shared_ptr<ErrorPageUrl> error_page = ErrorPageUrl::process();
    WatchdogStep watchdog_step = kWatchdogStep;
    // The last step: starts the start-up update check on a thread of its own.
    std::function<void(const platform::ShellHandle&)> start_update_check;
};

// The setup hook: runs once on the main thread when the event loop is ready and builds
// everything the user sees. An error stops the program; its text is the failing
// operation's own.
Result<void> setup_app(const platform::ShellHandle& app);
Result<void> setup_app_with(const platform::ShellHandle& app, const SetupOptions& options);

// The window-event hook: a close request of "main" hides it instead; every other window
// closes normally.
void hide_main_on_close(const platform::ShellHandle& app, const platform::Window& window,
                        platform::WindowEvent& event);

}  // namespace dorvexa::shell
