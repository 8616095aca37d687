#pragma once

#include <memory>
#include <string_view>

#include "platform/shell.h"
#include "platform/window.h"
#include "shell/error_page_url.h"
#include "shell/load_state.h"
#include "shell/load_watchdog.h"

namespace dorvexa::shell {

// The navigation rule of the main window's top-level page, called on the main thread before
// every navigation. The error page stays (and changes nothing); a service address stays and
// starts a watchdog generation, leaving the error state if it held; any other http or https
// address goes to the default browser and is cancelled; every other scheme is cancelled.
platform::NavigationDecision on_main_navigation(
    const platform::ShellHandle& app, const std::shared_ptr<LoadState>& state,
    const std::shared_ptr<const ErrorPageUrl>& error_page, WatchdogStep step,
    std::string_view address);

// The handler the main window is built with; it holds a clone of the handle and the shared
// state.
platform::NavigationHandler make_main_navigation_handler(
    platform::ShellHandle app, std::shared_ptr<LoadState> state,
    std::shared_ptr<const ErrorPageUrl> error_page, WatchdogStep step = kWatchdogStep);

}  // namespace dorvexa::shell
