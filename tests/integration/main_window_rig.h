#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/url.h"
#include "shell/domain_rule.h"
#include "shell/error_page_url.h"
#include "shell/load_state.h"
#include "shell/load_watchdog.h"
#include "shell/navigation.h"
#include "shell/page_load.h"
#include "shell/window_descriptions.h"
#include "support/fake_shell.h"

namespace dorvexa::testing {

// A step no test waits for: a watchdog started with it sleeps past the end of the test.
inline constexpr shell::WatchdogStep kNeverStep = std::chrono::hours(24);

// The splash and the main window as setup builds them, wired to a state, an error-page
// address and a watchdog step that the test holds.
struct MainWindowRig {
    std::shared_ptr<FakeShell> fake = FakeShell::create();
    platform::ShellHandle app = fake->handle();
    std::shared_ptr<shell::LoadState> state = std::make_shared<shell::LoadState>();
    std::shared_ptr<shell::ErrorPageUrl> error_page = std::make_shared<shell::ErrorPageUrl>();
    shell::WatchdogStep step;
    std::string error_url;

    explicit MainWindowRig(shell::WatchdogStep watchdog_step = kNeverStep) : step(watchdog_step) {}

    // Builds "splash" (shown) and "main" (hidden, on the login page, with both handlers).
    // `with_error_page`: whether the error-page address is set from the splash, as setup does.
    void build(bool with_error_page = true) {
        fake->on_main([&] {
            auto splash = app->build_window(shell::splash_window_description());
            error_url = shell::derive_error_page_url(*app->window_url(*splash));
            if (with_error_page)
                error_page->set_once(error_url);
            build_main();
        });
    }

    void build_main() {
        fake->on_main([&] {
            (void)app->build_window(shell::main_window_description(
                *parse_url(shell::kLoginUrl), "agent",
                {.on_navigation = shell::make_main_navigation_handler(app, state, error_page, step),
                 .on_page_load = shell::make_main_page_load_handler(app, state, error_page),
                 .on_load_failed = shell::make_main_load_failure_handler(state)}));
        });
    }

    FakeWindow splash() const { return *fake->window("splash"); }
    FakeWindow main() const { return *fake->window("main"); }
};

}  // namespace dorvexa::testing
