#pragma once

// What the tests of the GTK backend share: one backend per test process (GTK and the web
// context exist once), built in a home folder of its own, and ways to let the main loop
// run until something has happened.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_shell.h"
#include "support/http_test_server.h"

namespace dorvexa::testing {

struct GtkHarness {
    std::unique_ptr<platform::gtk::GtkBackend> backend;
    // A server that plays an HTTP proxy for hosts that do not exist (app.dorvexa.test,
    // pay.other.test): its routes are keyed by the whole address.
    std::unique_ptr<HttpTestServer> proxy;
    std::string home;
    // What the backend's window-event hook forwards to (empty: nothing is done).
    std::function<void(const platform::Window&, platform::WindowEvent&)> window_events;
};

GtkHarness& harness();
platform::gtk::GtkShell& shell();

// Turns the main loop until `done` holds. The limit only ends a broken run: a passing test
// never waits for it.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
// Turns the main loop for a while (to let something that must not happen have its chance).
void pump_for(std::chrono::milliseconds duration);

// Evaluates the script in the page and gives its value as text (or "error: ...").
std::string evaluate(WebKitWebView* view, const std::string& script);

// Closes every window the shell has, and lets their destruction finish.
void close_all_windows();

}  // namespace dorvexa::testing
