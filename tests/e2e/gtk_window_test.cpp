// Windows of the GTK backend built from descriptions, their pages from the asset table, and
// the operations other threads post to them.

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gtk_harness.h"
#include "platform/gtk/web/web_window.h"

namespace dorvexa::testing {
namespace {

using platform::AppPage;
using platform::LogicalSize;
using platform::PageLoadEvent;
using platform::PhysicalPosition;
using platform::Window;
using platform::WindowDescription;

// Page-load events of one window, as its handler saw them.
struct LoadLog {
    // Counts calls of the description's on_page_load handler that carried PageLoadEvent::started.
    int started = 0;
    // Counts every other event the handler received; the tests expect it to stay at 0 when a page
    // fails to load.
    int finished = 0;
};

// Builds a visible 500×384 window description showing index.html from the asset table, titled
// "Dorvexa " plus the label. Its page-load handler writes into the shared LoadLog. The lambda
// holds a copy of the shared_ptr, so the log outlives the test body for as long as the window
// keeps the handler.
WindowDescription splash_like(const std::string& label, const std::shared_ptr<LoadLog>& log) {
    WindowDescription d;
    d.label = label;
    d.content = AppPage{"index.html"};
    d.title = "Dorvexa " + label;
    d.inner_size = LogicalSize{500, 384};
    // Anything other than started is counted as finished, so the log assumes the event type has
    // only those two values.
    d.on_page_load = [log](PageLoadEvent event) {
        (event == PageLoadEvent::started ? log->started : log->finished)++;
    };
    return d;
}

// The X server's own view: "IsViewable", "IsUnMapped" or "" when no X window has the title.
std::string x_map_state(const std::string& title) {
    // Asks the X server for its whole window tree. If xwininfo cannot be started, the answer is
    // "", the same as a window that does not exist.
    FILE* tree = popen("xwininfo -root -tree", "r");
    if (tree == nullptr)
        return "";
    std::string listing;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, tree) != nullptr)
        listing += buffer;
    pclose(tree);
    // Titles appear in double quotes in the tree listing, so the quotes keep one title from
    // matching inside a longer one.
    const auto at = listing.find("\"" + title + "\"");
    if (at == std::string::npos)
        return "";
    // When no newline comes before the match, rfind returns npos and npos + 1 wraps to 0, so the
    // first line is used.
    const auto line_start = listing.rfind('\n', at) + 1;
    // Takes everything from the start of the line up to the first space after "0x". That is the
    // window id with any indentation before it, and the shell's word splitting drops the
    // indentation.
    const std::string id =
        listing.substr(line_start, listing.find(' ', listing.find("0x", line_start)) - line_start);
    // A second query by id, because only the per-window report states the map state.
    FILE* info = popen(("xwininfo -id " + id).c_str(), "r");
    std::string details;
    while (info != nullptr && fgets(buffer, sizeof buffer, info) != nullptr)
        details += buffer;
    if (info != nullptr)
        pclose(info);
    // The first of these words found in the report decides the answer. Any other report gives "".
    for (const char* state : {"IsViewable", "IsUnMapped", "IsUnviewable"})
        if (details.find(state) != std::string::npos)
            return state;
    return "";
}

// Closing every window after each test frees the labels and keeps one test's windows out of the
// next test's X tree and event hooks.
class GtkWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { close_all_windows(); }
};

// Loads the splash page and its image through the custom scheme, then checks what the page itself
// sees.
TEST_F(GtkWindowTest, SplashPageAndItsLogoAreServedFromTheAssetTable) {
    auto log = std::make_shared<LoadLog>();
    auto window = shell().build_window(splash_like("splash", log));
    ASSERT_TRUE(window) << window.error().message;
    // Waits for the single finished event, so the queries below run against the loaded document.
    ASSERT_TRUE(pump_until([&] { return log->finished == 1; }));

    WebKitWebView* view = shell().native_web_view(*window);
    // AppPage{"index.html"} resolves under the scheme's localhost origin.
    EXPECT_EQ(*shell().window_url(*window), "dorvexa://localhost/index.html");
    // The asset table must serve the page with an HTML type and a UTF-8 charset, or the engine
    // would report something else here.
    EXPECT_EQ(evaluate(view, "document.contentType + ' ' + document.characterSet"),
              "text/html UTF-8");
    EXPECT_EQ(evaluate(view, "document.title"), "Dorvexa");
    // The relative reference reached /logo-white.png on the same origin and decoded.
    ASSERT_TRUE(pump_until(
        [&] { return evaluate(view, "String(document.images[0].complete)") == "true"; }));
    EXPECT_EQ(evaluate(view, "document.images[0].src"), "dorvexa://localhost/logo-white.png");
    // The decoded image's intrinsic width, which proves that the bytes from the asset table were a
    // whole, valid image.
    EXPECT_EQ(evaluate(view, "String(document.images[0].naturalWidth)"), "3000");
    // Pages served from the custom scheme count as a secure context.
    EXPECT_EQ(evaluate(view, "String(window.isSecureContext)"), "true");
}

// Points a window at a page that is not in the asset table. The engine still ends the load, but
// the description's handler must see only the start.
TEST_F(GtkWindowTest, AMissingEmbeddedPageFailsAndIsNotReportedAsFinished) {
    auto log = std::make_shared<LoadLog>();
    WindowDescription d = splash_like("missing", log);
    d.content = AppPage{"no-such-page.html"};
    auto window = shell().build_window(std::move(d));
    ASSERT_TRUE(window);
    WebKitWebView* view = shell().native_web_view(*window);
    // The engine's own view of the load: it ends a failed load with FINISHED too.
    int engine_finished = 0;
    // Connects straight to WebKit's load-changed signal, to know when the engine has finished with
    // the load independently of the backend's handler.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             ++*static_cast<int*>(data);
                     }),
                     &engine_finished);
    ASSERT_TRUE(pump_until([&] { return engine_finished == 1; }));
    // Waits a further 200 ms so that a late finished event from the backend would still be
    // counted.
    pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(log->started, 1);
    EXPECT_EQ(log->finished, 0);
}

// A window built with visible = false must not be mapped while it loads, moves or takes focus. It
// maps once, and only once, when it is shown.
TEST_F(GtkWindowTest, AHiddenWindowIsNeverMappedUntilShown) {
    auto log = std::make_shared<LoadLog>();
    WindowDescription d = splash_like("hidden", log);
    d.visible = false;
    // A title unique to this test, so that x_map_state finds this window and nothing else.
    d.title = "dorvexa-hidden-window";
    auto window = shell().build_window(std::move(d));
    ASSERT_TRUE(window);
    GtkWindow* native = shell().native_window(*window);
    int maps = 0;
    // Counts map signals from the moment the window is built. Any hidden mapping and unmapping in
    // between would still raise the count.
    g_signal_connect(native, "map",
                     G_CALLBACK(+[](GtkWidget*, gpointer data) { ++*static_cast<int*>(data); }),
                     &maps);

    // Its page loads all the same.
    ASSERT_TRUE(pump_until([&] { return log->finished == 1; }));
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(maps, 0);
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(native)));
    // Either the X window is unmapped or it does not exist yet. Both are accepted.
    EXPECT_NE(x_map_state("dorvexa-hidden-window"), "IsViewable");

    // Operations that must not show it: moving, focusing.
    ASSERT_TRUE(shell().set_window_position(*window, {10, 10}));
    ASSERT_TRUE(shell().focus_window(*window));
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(maps, 0);

    ASSERT_TRUE(shell().show_window(*window));
    // GTK's mapped flag can be set before the server maps the window, so the test waits for the X
    // server's own view.
    ASSERT_TRUE(pump_until([&] { return x_map_state("dorvexa-hidden-window") == "IsViewable"; }));
    EXPECT_EQ(maps, 1);
}

// A second build with a live window's label fails, and its error names the label.
TEST_F(GtkWindowTest, LabelsAreUniqueAmongLiveWindowsAndHandlesDieWithTheirWindow) {
    auto log = std::make_shared<LoadLog>();
    auto first = shell().build_window(splash_like("twin", log));
    ASSERT_TRUE(first);
    auto second = shell().build_window(splash_like("twin", log));
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("twin"), std::string::npos);

    ASSERT_EQ(shell().find_window("twin"), *first);
    ASSERT_TRUE(shell().close_window(*first));
    // Closing takes effect through the main loop, so the test pumps until the label no longer
    // resolves.
    ASSERT_TRUE(pump_until([] { return !shell().find_window("twin"); }));
    // A handle to a destroyed window fails every operation rather than reaching another window.
    EXPECT_FALSE(shell().show_window(*first));

    // The label is free again, and the old handle does not reach the new window.
    auto third = shell().build_window(splash_like("twin", log));
    ASSERT_TRUE(third);
    // The new window gets a fresh id, which is why the old handle cannot resolve to it.
    EXPECT_NE(third->id, first->id);
    EXPECT_FALSE(shell().window_url(*first));
    EXPECT_TRUE(shell().window_url(*third));
}

// Runs the backend's cross-thread calls from a worker and checks that each one is carried out
// against the window.
TEST_F(GtkWindowTest, ScriptsAndQueriesPostedFromAnotherThreadReachTheWindow) {
    auto log = std::make_shared<LoadLog>();
    auto window = shell().build_window(splash_like("worker", log));
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return log->finished == 1; }));
    WebKitWebView* view = shell().native_web_view(*window);

    // Each result starts as a failure, so an assignment that never happened fails the asserts
    // below.
    std::atomic<bool> done = false;
    Result<void> posted = fail("not run");
    Result<std::string> url = fail("not run");
    Result<std::optional<platform::Monitor>> monitor = fail("not run");
    std::atomic<bool> task_on_main = false;
    // The worker's calls are handled by the main loop. For that reason this thread pumps until the
    // worker reports done, and it joins only after that.
    std::thread worker([&] {
        posted = shell().eval_in_window(*window, "document.title = 'from a worker'");
        url = shell().window_url(*window);
        monitor = shell().window_monitor(*window);
        (void)shell().run_on_main_thread([&] { task_on_main = shell().is_main_thread(); });
        done = true;
    });
    ASSERT_TRUE(pump_until([&] { return done.load() && task_on_main.load(); }));
    worker.join();
    ASSERT_TRUE(posted) << posted.error().message;
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "dorvexa://localhost/index.html");
    ASSERT_TRUE(monitor && monitor->has_value());
    EXPECT_GT((*monitor)->size.width, 0);
    // The script runs asynchronously in the page, so the title is polled until it changes.
    ASSERT_TRUE(pump_until(
        [&] { return g_strcmp0(webkit_web_view_get_title(view), "from a worker") == 0; }));
}

// A listener registered on the main thread receives an event emitted on a worker thread, and it
// runs on the main thread.
TEST_F(GtkWindowTest, EventsEmittedFromAWorkerReachListenersOnTheMainThread) {
    std::atomic<int> heard = 0;
    std::atomic<bool> on_main = false;
    std::string payload;
    shell().listen_event("gtk-test://ping", [&](const std::string& text) {
        on_main = shell().is_main_thread();
        payload = text;
        ++heard;
    });
    // The worker is joined at once. Emitting from a worker therefore only queues the delivery, and
    // the pump below performs it.
    std::thread([] { shell().emit_event("gtk-test://ping", "from a worker"); }).join();
    ASSERT_TRUE(pump_until([&] { return heard.load() == 1; }));
    EXPECT_TRUE(on_main.load());
    EXPECT_EQ(payload, "from a worker");
    shell().emit_event("gtk-test://ping", "on main");
    EXPECT_EQ(heard.load(), 2);  // on the main thread the listeners run at once
}

// Synthesizes the window manager's delete request. The window event hook sees it as
// close_requested and can veto it, and once it is let through the hook then sees destroyed.
TEST_F(GtkWindowTest, CloseRequestsGoThroughTheWindowEventHookWhichMayPreventThem) {
    auto log = std::make_shared<LoadLog>();
    auto window = shell().build_window(splash_like("closing", log));
    ASSERT_TRUE(window);
    GtkWidget* native = GTK_WIDGET(shell().native_window(*window));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(native); }));

    bool prevent = true;
    std::vector<platform::WindowEventKind> seen;
    // Events from other windows are ignored, so windows left from setup or other sources do not
    // disturb the sequence.
    harness().window_events = [&](const Window& from, platform::WindowEvent& event) {
        if (from != *window)
            return;
        seen.push_back(event.kind());
        if (event.kind() == platform::WindowEventKind::close_requested && prevent)
            event.prevent_close();
    };
    auto request_close = [&] {
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        // The window gets an extra reference, because gdk_event_free drops the one the event
        // holds.
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(native)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    };

    request_close();
    // A vetoed close leaves nothing to wait for, so a short pump has to suffice before checking
    // that the window survived.
    pump_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(shell().find_window("closing"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), platform::WindowEventKind::close_requested);

    prevent = false;
    request_close();
    ASSERT_TRUE(pump_until([] { return !shell().find_window("closing"); }));
    EXPECT_EQ(seen.back(), platform::WindowEventKind::destroyed);
    // Clears the hook, since it captures this test's locals by reference and would dangle once the
    // test returns.
    harness().window_events = nullptr;
}

// --- geometry: also run with GDK_SCALE=2 ---------------------------------------------------

class GtkWindowGeometryTest : public GtkWindowTest {};

// Checks every description field the native window exposes. Sizes given in logical pixels must
// match at any scale, while monitor sizes and positions are in physical pixels.
TEST_F(GtkWindowGeometryTest, DescriptionSizesTitleAndPositionInPhysicalPixels) {
    auto log = std::make_shared<LoadLog>();
    WindowDescription d = splash_like("geometry", log);
    d.title = "Dorvexa 几何";
    d.inner_size = LogicalSize{640, 480};
    d.min_inner_size = LogicalSize{320, 240};
    d.resizable = false;
    d.decorations = false;
    d.always_on_top = true;
    d.transparent = true;
    d.transparent_background = true;
    auto window = shell().build_window(std::move(d));
    ASSERT_TRUE(window);
    GtkWindow* native = shell().native_window(*window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));

    auto monitor = shell().window_monitor(*window);
    ASSERT_TRUE(monitor && monitor->has_value());
    const double scale = (*monitor)->scale_factor;
    EXPECT_EQ(scale, gtk_widget_get_scale_factor(GTK_WIDGET(native)));
    GdkRectangle area{};
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                          gtk_widget_get_window(GTK_WIDGET(native))),
        &area);
    // GDK reports monitor geometry in logical pixels. With GDK_SCALE=2, a geometry width of 1920
    // must be reported as a physical width of 3840.
    EXPECT_EQ((*monitor)->size.width, static_cast<int>(area.width * scale));
    EXPECT_EQ((*monitor)->size.height, static_cast<int>(area.height * scale));

    EXPECT_STREQ(gtk_window_get_title(native), "Dorvexa 几何");
    EXPECT_FALSE(gtk_window_get_decorated(native));
    EXPECT_FALSE(gtk_window_get_resizable(native));
    // Transparency needs a 32-bit visual. The check passes only when the window has one or the
    // screen offers no RGBA visual at all.
    EXPECT_TRUE(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(native))) == 32 ||
                gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(native))) == nullptr);
    GdkRGBA background{};
    webkit_web_view_get_background_color(shell().native_web_view(*window), &background);
    // transparent_background makes the web view paint with a fully transparent color.
    EXPECT_EQ(background.alpha, 0.0);

    GtkAllocation inner{};
    gtk_widget_get_allocation(GTK_WIDGET(shell().native_web_view(*window)), &inner);
    // Allocations are in logical pixels, so the web view's allocation equals the described inner
    // size even at scale 2.
    EXPECT_EQ(inner.width, 640);
    EXPECT_EQ(inner.height, 480);

    // A position in physical pixels. At scale 2 this is (400, 180), which puts the window's root
    // origin at (200, 90) in logical pixels.
    const PhysicalPosition target{static_cast<int>(200 * scale), static_cast<int>(90 * scale)};
    ASSERT_TRUE(shell().set_window_position(*window, target));
    ASSERT_TRUE(pump_until([&] {
        int x = 0, y = 0;
        gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(native)), &x, &y);
        // The root origin is logical, so it is scaled before comparing. The comparison is exact,
        // because the target was built from whole logical numbers.
        return x * scale == target.x && y * scale == target.y;
    }));
}

// A resizable window opens at its inner size. A resize request below the minimum is clamped to
// min_inner_size.
TEST_F(GtkWindowGeometryTest, ResizableWindowTakesItsInnerAndMinimumSize) {
    auto log = std::make_shared<LoadLog>();
    WindowDescription d = splash_like("resizable", log);
    d.inner_size = LogicalSize{1000, 700};
    d.min_inner_size = LogicalSize{960, 640};
    auto window = shell().build_window(std::move(d));
    ASSERT_TRUE(window);
    GtkWindow* native = shell().native_window(*window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    int width = 0, height = 0;
    gtk_window_get_size(native, &width, &height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 700);
    // Below the minimum the window does not go.
    gtk_window_resize(native, 100, 100);
    ASSERT_TRUE(pump_until([&] {
        gtk_window_get_size(native, &width, &height);
        // The wait ends when the width moves away from 1000, which is when the clamped size has
        // been applied.
        return width != 1000;
    }));
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 640);
}

}  // namespace
}  // namespace dorvexa::testing
