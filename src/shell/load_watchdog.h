#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "build_settings.h"
#include "platform/shell.h"
#include "shell/error_page_url.h"
#include "shell/load_state.h"

namespace dorvexa::shell {

// How long a watchdog waits for a finished load before it acts. Tests pass a few
// milliseconds; test builds of the program shorten the setting.
using WatchdogStep = std::chrono::milliseconds;
inline constexpr WatchdogStep kWatchdogStep{settings::kWatchdogStepMs};

// Reloads of the login page before a watchdog gives up and shows the error page.
inline constexpr std::uint32_t kMaxLoginReloads = 2;

// The line written to standard error as the error page replaces the main window's page:
// the latest failed load's address and the engine's reason, or that none failed.
std::string error_page_line(const std::optional<platform::LoadFailure>& last_failure);

// Starts a new watchdog generation on a detached thread, unless a service page has loaded and
// the error page is not showing (then no watchdog ever starts again). A refused thread start
// ends the program.
void start_load_watchdog(const std::shared_ptr<LoadState>& state, const platform::ShellHandle& app,
                         const std::shared_ptr<const ErrorPageUrl>& error_page,
                         WatchdogStep step = kWatchdogStep);

// The body of a watchdog thread of generation `g`: every step it checks whether it is still
// the current generation and no page has loaded, then reloads the login page, and after
// kMaxLoginReloads reloads shows the error page in the main window and hides the splash.
// The check is made again on the event-loop thread, together with what follows it, so a page
// that finishes meanwhile is never reloaded or covered by the error page. Returns when it is
// superseded, when a page loaded, after giving up, or when the event loop is gone.
void load_watchdog(const platform::ShellHandle& app, LoadState& state, std::uint64_t g,
                   const ErrorPageUrl& error_page, WatchdogStep step = kWatchdogStep);

}  // namespace dorvexa::shell
