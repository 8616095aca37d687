/*
 * Sets up the one GTK backend that all tests in the process share, inside a fresh temporary home
 * whose XDG folders and TMPDIR point within it. It also lets tests turn the GLib main loop until a
 * condition holds or some time has passed. main builds the backend before any test runs, then runs
 * the tests, removes the home and ends with _exit. evaluate and close_all_windows both come down
 * to pumping the loop until a callback or a condition has done its part.
 */
#include "gtk_harness.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "shell/assets.h"

namespace dorvexa::testing {
namespace {

// Set once in main before any test runs; harness() and shell() dereference it without checking.
GtkHarness* g_harness = nullptr;

std::string make_home() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array, not a
    // string literal.
    char pattern[] = "/tmp/dorvexa-gtk-tests-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const std::string home = made;
    for (const char* dir : {"/data", "/config", "/cache", "/runtime", "/tmp"})
        std::filesystem::create_directories(home + dir);
    chmod((home + "/runtime").c_str(), 0700);
    // These variables are set before the backend exists, so GTK and the web engine keep their
    // data, config, cache and temporary files under the test home.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    return home;
}

manifest::AppContext test_context() {
    manifest::AppContext context;
    context.config.identifier = "com.kelmora.desktop";
    context.config.product_name = "Dorvexa";
    context.config.version = "0.1.8";
    context.assets = std::make_unique<const AssetTable>(shell::embedded_assets());
    context.package_info.name = "dorvexa";
    // The parse result is dereferenced without a check, so this literal must stay a valid version.
    context.package_info.version = *SemVer::parse("0.1.8");
    return context;
}

}  // namespace

GtkHarness& harness() {
    return *g_harness;
}
platform::gtk::GtkShell& shell() {
    return *g_harness->backend->shell();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Blocks until something happens, but never for long, so `done` is looked at again.
        GSource* tick = g_timeout_source_new(10);
        // The timer's callback does nothing and removes itself; its only job is to wake
        // g_main_context_iteration within about 10 ms when nothing else happens.
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // The timer is destroyed and released on every turn, whether it fired or another event
        // woke the loop, so timers never pile up.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    // The extra second stops the limit from cutting the wait short before the duration has passed.
    pump_until([&] { return std::chrono::steady_clock::now() >= until; },
               duration + std::chrono::seconds(1));
}

std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                // A failed evaluation comes back as text beginning "error: ", so callers always
                // compare plain strings.
                out->text = std::string("error: ") + error->message;
                g_error_free(error);
            } else {
                char* text = jsc_value_to_string(value);
                out->text = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            out->done = true;
        },
        &outcome);
    if (!pump_until([&] { return outcome.done; }))
        return "error: no answer";
    return outcome.text;
}

void close_all_windows() {
    // Close requests go to every window first. Destruction finishes inside the loop, so the list
    // is polled until it is empty. A further 20 ms lets pending events run.
    for (const auto& window : shell().windows())
        (void)shell().close_window(window);
    pump_until([] { return shell().windows().empty(); });
    pump_for(std::chrono::milliseconds(20));
}

}  // namespace dorvexa::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Static storage keeps the harness, and so g_harness, valid for the whole run.
    static dorvexa::testing::GtkHarness state;
    dorvexa::testing::g_harness = &state;
    state.home = dorvexa::testing::make_home();

    // Before the engine starts: hosts that do not exist go through the test's proxy, the
    // loopback server is reached directly.
    state.proxy = std::make_unique<dorvexa::testing::HttpTestServer>();
    setenv("http_proxy", ("http://" + state.proxy->host()).c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);

    state.backend = std::make_unique<dorvexa::platform::gtk::GtkBackend>(
        dorvexa::platform::gtk::GtkBackendOptions{.web_extension_dir = DORVEXA_WEB_EXTENSION_DIR});
    dorvexa::platform::AppBuilder builder;
    // Only the opener and dialog services are registered, each with nothing but its kind set.
    for (auto kind :
         {dorvexa::platform::ServiceKind::opener, dorvexa::platform::ServiceKind::dialog}) {
        dorvexa::platform::ServiceRegistration service;
        service.kind = kind;
        builder.add_service(std::move(service));
    }
    builder.on_window_event([](const dorvexa::platform::ShellHandle&,
                               const dorvexa::platform::Window& window,
                               dorvexa::platform::WindowEvent& event) {
        // Events are forwarded only while a test has set window_events; otherwise the hook does
        // nothing.
        if (dorvexa::testing::g_harness->window_events)
            dorvexa::testing::g_harness->window_events(window, event);
    });
    if (auto built = state.backend->build(std::move(builder), dorvexa::testing::test_context());
        !built) {
        fprintf(stderr, "the backend could not be built: %s\n", built.error().message.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(state.home, ignored);
    // The shell and its web processes end with the process, as in the program.
    fflush(stdout);
    // _exit runs no destructors or atexit handlers, which is why stdout is flushed by hand just
    // before it.
    _exit(result);
}
