#pragma once

#include <memory>

#include "platform/shell.h"
#include "platform/window.h"
#include "shell/error_page_url.h"
#include "shell/load_state.h"

namespace dorvexa::shell {

// Called on the main thread when a top-level load of the main window starts or finishes;
// only a finished load does anything. The error page swaps the splash for the main window and
// touches no flag; a service page also marks the state loaded and resets the reloads; a page
// of any other origin changes nothing.
void on_main_page_load(const platform::ShellHandle& app, LoadState& state,
                       const ErrorPageUrl& error_page, platform::PageLoadEvent event);

// Keeps the main window's latest failed load in the state, for the error page's line.
platform::LoadFailureHandler make_main_load_failure_handler(std::shared_ptr<LoadState> state);

platform::PageLoadHandler make_main_page_load_handler(
    platform::ShellHandle app, std::shared_ptr<LoadState> state,
    std::shared_ptr<const ErrorPageUrl> error_page);

}  // namespace dorvexa::shell
