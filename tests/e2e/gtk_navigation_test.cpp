// The navigation handler of the GTK backend: called before every top-level navigation,
// whoever starts it, never for iframes; "cancel" leaves the page and sends nothing. And
// page loads: a failed load is not a finished one.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gtk_harness.h"

namespace dorvexa::testing {
namespace {

using platform::NavigationDecision;
using platform::PageLoadEvent;
using platform::RemoteUrl;
using platform::Window;
using platform::WindowDescription;

// What a navigation test observes: asked lists every URL offered to the handler, in order; refused
// holds the URLs it cancels; started and finished count page-load events.
struct NavLog {
    std::vector<std::string> asked;
    std::set<std::string> refused;
    int started = 0;
    int finished = 0;
    bool saw(const std::string& url) const { return std::ranges::find(asked, url) != asked.end(); }
};

// Where the pages live. Loopback origins are "trustworthy" and the engine marks their
// navigation requests with their destination; hosts reached through the test's proxy are
// not, and carry no such mark. The backend must tell top-level loads apart on both.
struct Origins {
    std::string name;
    bool proxied = false;
    // Lets gtest print "loopback" or "proxied" in messages instead of the struct's raw bytes.
    friend void PrintTo(const Origins& origins, std::ostream* out) { *out << origins.name; }
};

// The pages of one test: on a fresh loopback server, or on the shared proxy (whose
// earlier requests are not counted).
class Site {
  public:
    // m_mark is the server's request count when the Site is made, so requested() sees only later
    // requests; a fresh direct server gives 0. m_direct is declared before m_mark, so server() has
    // a server to read when m_mark is set.
    explicit Site(bool proxied)
        : m_proxied(proxied),
          m_direct(proxied ? nullptr : std::make_unique<HttpTestServer>()),
          m_mark(server().requests().size()) {}

    std::string url(const std::string& path) const {
        return m_proxied ? "http://app.dorvexa.test" + path : m_direct->url(path);
    }
    // Off the proxy, frame_url and other_url both use the host name localhost with the direct
    // server's port, so they reach the same server as url().
    std::string frame_url(const std::string& path) const {
        return m_proxied ? "http://pay.other.test" + path : "http://localhost:" + port() + path;
    }
    std::string other_url(const std::string& path) const {
        return m_proxied ? "http://other.test" + path : "http://localhost:" + port() + path;
    }
    void route(const std::string& url, HttpRoute route) const {
        server().set_route(target(url), std::move(route));
    }
    bool requested(const std::string& url) const {
        const auto all = server().requests();
        return std::find(all.begin() + static_cast<std::ptrdiff_t>(m_mark), all.end(),
                         target(url)) != all.end();
    }

  private:
    HttpTestServer& server() const { return m_proxied ? *harness().proxy : *m_direct; }
    // The server's request target for an address: the path, or the whole address for a proxy.
    std::string target(const std::string& url) const {
        if (m_proxied)
            return url;
        return url.substr(url.find('/', url.find("//") + 2));
    }
    std::string port() const { return m_direct->host().substr(m_direct->host().find(':') + 1); }

    bool m_proxied;
    std::unique_ptr<HttpTestServer> m_direct;
    std::size_t m_mark;
};

HttpRoute html(const std::string& body) {
    HttpRoute route = HttpRoute::ok("<!doctype html><html><body>" + body + "</body></html>");
    route.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return route;
}

// The same routes serve both kinds of site. /links holds a plain link, a mailto: link and a
// target=_blank link. /self-nav moves itself by script to /scripted. /redirect points at
// other_url's /target.
void add_pages(const Site& site) {
    site.route(site.url("/start"), html("start"));
    site.route(site.url("/links"), html("<a id=link href='" + site.url("/clicked") +
                                        "'>c</a><a id=mail href='mailto:a@dorvexa.test'>m</a>"
                                        "<a id=blank target=_blank href='" +
                                        site.url("/popup") + "'>b</a>"));
    site.route(site.url("/clicked"), html("clicked"));
    site.route(site.url("/self-nav"),
               html("<script>location.href = '" + site.url("/scripted") + "';</script>"));
    site.route(site.url("/scripted"), html("scripted"));
    site.route(site.url("/redirect"), HttpRoute::redirect(site.other_url("/target")));
    site.route(site.other_url("/target"), html("target"));
    site.route(site.url("/popup"), html("popup"));
    // A cross-origin iframe that navigates itself, and one whose load is redirected.
    site.route(site.url("/with-frame"),
               html("<iframe src='" + site.frame_url("/frame") + "'></iframe><iframe src='" +
                    site.url("/frame-redirect") + "'></iframe>"));
    // The frame moves itself 30 ms after it loads, so the iframe makes a navigation of its own
    // after its first load.
    site.route(site.frame_url("/frame"),
               html("<script>setTimeout(() => { location.href = '" + site.frame_url("/frame-next") +
                    "'; }, 30);</script>"));
    site.route(site.frame_url("/frame-next"), html("next"));
    site.route(site.url("/frame-redirect"),
               HttpRoute::redirect(site.frame_url("/frame-redirected")));
    site.route(site.frame_url("/frame-redirected"), html("redirected"));
}

class GtkNavigationTest : public ::testing::TestWithParam<Origins> {
  protected:
    // SetUp runs after the member initialisers, so site exists and has taken its mark before the
    // routes are added.
    void SetUp() override { add_pages(site); }
    // Closing every window keeps a window from one test out of the next;
    // NewWindowRequestsOpenNoWindow's count of one depends on it.
    void TearDown() override { close_all_windows(); }

    // Builds a window on `first` and waits until it has loaded.
    Window open(const std::string& first) {
        WindowDescription d;
        d.label = "nav";
        d.content = RemoteUrl{first};
        d.visible = false;
        // The callbacks capture the shared_ptr by value, so the log outlives the fixture for as
        // long as the window keeps them.
        d.on_navigation = [log = m_log](const std::string& url) {
            log->asked.push_back(url);
            // refused is read at each call, so a test may fill it after open() returns.
            return log->refused.contains(url) ? NavigationDecision::cancel
                                              : NavigationDecision::allow;
        };
        d.on_page_load = [log = m_log](PageLoadEvent event) {
            (event == PageLoadEvent::started ? log->started : log->finished)++;
        };
        auto window = shell().build_window(std::move(d));
        EXPECT_TRUE(window) << window.error().message;
        // Waits for exactly the first finished load, so open() expects a fresh log.
        EXPECT_TRUE(pump_until([&] { return m_log->finished == 1; }));
        m_view = shell().native_web_view(*window);
        return *window;
    }

    std::string url_of(const Window& window) { return shell().window_url(window).value_or("?"); }
    // Asks the engine directly. A cancelled navigation reports no finished load, so tests wait on
    // this instead of a count.
    bool idle() const { return !webkit_web_view_is_loading(m_view); }

    // GetParam() works in a member initialiser because gtest sets the parameter before it
    // constructs the fixture.
    Site site{GetParam().proxied};
    std::shared_ptr<NavLog> m_log = std::make_shared<NavLog>();
    WebKitWebView* m_view = nullptr;
};

TEST_P(GtkNavigationTest, LinkClicksScriptsRedirectTargetsAndOwnNavigationsReachTheHandler) {
    const Window window = open(site.url("/links"));
    // Opening the window is itself a navigation that goes through the handler.
    EXPECT_EQ(m_log->asked, std::vector<std::string>{site.url("/links")});

    evaluate(m_view, "document.getElementById('link').click()");
    // The click acts asynchronously, so the test waits for the second finished load before reading
    // the URL.
    ASSERT_TRUE(pump_until([&] { return m_log->finished == 2; }));
    EXPECT_EQ(url_of(window), site.url("/clicked"));

    ASSERT_TRUE(shell().navigate_window(window, site.url("/self-nav")));
    // /self-nav finishes and then its script starts another navigation, so the test waits for the
    // final URL and an idle engine rather than a load count.
    ASSERT_TRUE(pump_until([&] { return url_of(window) == site.url("/scripted") && idle(); }));

    ASSERT_TRUE(shell().navigate_window(window, site.url("/redirect")));
    ASSERT_TRUE(pump_until([&] { return url_of(window) == site.other_url("/target") && idle(); }));

    // Every top-level step appears once and in order, including the script's navigation and the
    // redirect's target.
    EXPECT_EQ(m_log->asked,
              (std::vector<std::string>{site.url("/links"), site.url("/clicked"),
                                        site.url("/self-nav"), site.url("/scripted"),
                                        site.url("/redirect"), site.other_url("/target")}));
}

TEST_P(GtkNavigationTest, ACancelledNavigationLeavesThePageAndSendsNoRequest) {
    const Window window = open(site.url("/links"));
    // /never has no route; because the navigation is cancelled before any request goes out, no
    // response is needed.
    m_log->refused = {site.url("/clicked"), site.other_url("/target"), site.url("/never"),
                      "mailto:a@dorvexa.test"};

    evaluate(m_view, "document.getElementById('link').click()");
    ASSERT_TRUE(pump_until([&] { return m_log->saw(site.url("/clicked")) && idle(); }));
    ASSERT_TRUE(shell().navigate_window(window, site.url("/never")));
    ASSERT_TRUE(pump_until([&] { return m_log->saw(site.url("/never")) && idle(); }));
    evaluate(m_view, "document.getElementById('mail').click()");
    ASSERT_TRUE(pump_until([&] { return m_log->saw("mailto:a@dorvexa.test") && idle(); }));
    // A redirect whose target is refused: the first request goes, the second does not.
    ASSERT_TRUE(shell().navigate_window(window, site.url("/redirect")));
    ASSERT_TRUE(pump_until([&] { return m_log->saw(site.other_url("/target")) && idle(); }));
    // Extra loop time after the last wait gives a late request or load its chance before the
    // checks.
    pump_for(std::chrono::milliseconds(100));

    EXPECT_TRUE(site.requested(site.url("/redirect")));
    EXPECT_FALSE(site.requested(site.other_url("/target")));
    EXPECT_FALSE(site.requested(site.url("/clicked")));
    EXPECT_FALSE(site.requested(site.url("/never")));
    // The page is checked three ways: the shell's URL, the page's own location and its DOM. No
    // second finished load was reported either.
    EXPECT_EQ(url_of(window), site.url("/links"));
    EXPECT_EQ(evaluate(m_view, "location.href"), site.url("/links"));
    EXPECT_EQ(evaluate(m_view, "String(!!document.getElementById('link'))"), "true");
    EXPECT_EQ(m_log->finished, 1);
}

// about:, data: and blob: loads make no request, so they are caught before the engine
// starts them: from the page's script, from a link and from the program alike.
TEST_P(GtkNavigationTest, LoadsThatMakeNoRequestReachTheHandlerToo) {
    const Window window = open(site.url("/links"));
    // about:blank#link differs from about:blank, so the click's navigation is logged apart from
    // the script's.
    m_log->refused = {"about:blank", "data:text/html,replaced", "about:blank#link"};
    // A count is needed rather than saw(): about:blank is asked twice, once from script and once
    // from the program.
    const auto asked_for = [&](const std::string& url) {
        return std::ranges::count(m_log->asked, url);
    };

    evaluate(m_view, "location.href = 'about:blank'");
    ASSERT_TRUE(pump_until([&] { return asked_for("about:blank") == 1 && idle(); }));
    evaluate(m_view, "location.replace('data:text/html,replaced')");
    ASSERT_TRUE(pump_until([&] { return m_log->saw("data:text/html,replaced") && idle(); }));
    evaluate(m_view,
             "const a = document.getElementById('link'); a.href = 'about:blank#link'; a.click()");
    ASSERT_TRUE(pump_until([&] { return m_log->saw("about:blank#link") && idle(); }));
    ASSERT_TRUE(shell().navigate_window(window, "about:blank"));
    ASSERT_TRUE(pump_until([&] { return asked_for("about:blank") == 2 && idle(); }));
    // An iframe's blank page is none of the handler's business.
    evaluate(m_view,
             "const f = document.createElement('iframe'); document.body.appendChild(f);"
             "f.contentWindow.location.href = 'about:blank?inner'");
    // Waits until the iframe's own document reports the new URL, which shows that the inner
    // navigation did take place.
    ASSERT_TRUE(pump_until([&] {
        return evaluate(m_view, "document.querySelector('iframe').contentWindow.location.href") ==
               "about:blank?inner";
    }));
    pump_for(std::chrono::milliseconds(100));

    // The refused loads left the page on /links, with only its first finished load.
    EXPECT_FALSE(m_log->saw("about:blank?inner"));
    EXPECT_EQ(url_of(window), site.url("/links"));
    EXPECT_EQ(evaluate(m_view, "location.href"), site.url("/links"));
    EXPECT_EQ(m_log->finished, 1);

    // Allowed, the load goes ahead, once.
    evaluate(m_view, "location.href = 'about:blank#allowed'");
    ASSERT_TRUE(pump_until([&] { return url_of(window) == "about:blank#allowed" && idle(); }));
    EXPECT_EQ(asked_for("about:blank#allowed"), 1);
}

TEST_P(GtkNavigationTest, CrossOriginIframesLoadAndNavigateWithoutTheHandler) {
    open(site.url("/with-frame"));
    // The server must see both iframes' second requests first, which proves that the frame's own
    // navigation and the frame redirect both happened.
    ASSERT_TRUE(pump_until([&] {
        return site.requested(site.frame_url("/frame-next")) &&
               site.requested(site.frame_url("/frame-redirected"));
    }));
    // A count of two frames means both iframes are still attached.
    ASSERT_TRUE(pump_until(
        [&] { return evaluate(m_view, "String(window.frames.length)") == "2" && idle(); }));
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_log->asked, std::vector<std::string>{site.url("/with-frame")});
    EXPECT_EQ(m_log->finished, 1);
}

TEST_P(GtkNavigationTest, NewWindowRequestsOpenNoWindow) {
    open(site.url("/links"));
    // window.open gives null when no window is made, and String() turns that into the text "null".
    EXPECT_EQ(evaluate(m_view, "String(window.open('" + site.url("/popup") + "'))"), "null");
    evaluate(m_view, "document.getElementById('blank').click()");
    // 300 ms gives a popup, or its request, time to appear if one were going to.
    pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell().windows().size(), 1u);
    EXPECT_FALSE(m_log->saw(site.url("/popup")));
    EXPECT_FALSE(site.requested(site.url("/popup")));
}

// Every test runs twice, named after Origins::name: once on a fresh loopback server and once
// through the shared proxy.
INSTANTIATE_TEST_SUITE_P(Origins, GtkNavigationTest,
                         ::testing::Values(Origins{.name = "loopback"},
                                           Origins{.name = "proxied", .proxied = true}),
                         [](const auto& info) { return info.param.name; });

// --- page loads ------------------------------------------------------------------------------

TEST(GtkPageLoadTest, AFailedLoadIsNotReportedAsFinishedAndKeepsThePage) {
    HttpTestServer server;
    server.set_route("/start", html("start"));
    // Nothing listens on this port: the connection is refused.
    HttpTestServer* closed = new HttpTestServer();
    const std::string refused = closed->url("/gone");
    delete closed;

    // No navigation handler is set here; only page-load events are counted.
    auto log = std::make_shared<NavLog>();
    WindowDescription d;
    d.label = "loads";
    d.content = RemoteUrl{server.url("/start")};
    d.visible = false;
    d.on_page_load = [log](PageLoadEvent event) {
        (event == PageLoadEvent::started ? log->started : log->finished)++;
    };
    auto window = shell().build_window(std::move(d));
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return log->finished == 1; }));
    WebKitWebView* view = shell().native_web_view(*window);

    // The engine's own view of the load: it ends a failed load with FINISHED too.
    int engine_finished = 0;
    // Connected after the first load, so engine_finished counts only the failed load.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             ++*static_cast<int*>(data);
                     }),
                     &engine_finished);
    ASSERT_TRUE(shell().navigate_window(*window, refused));
    // The engine's FINISHED marks the end of the failed load. The 200 ms after it give the backend
    // time to report a finish it must not report.
    ASSERT_TRUE(pump_until([&] { return engine_finished == 1; }));
    pump_for(std::chrono::milliseconds(200));
    // Two starts, for the first page and the failed load, but only one finish.
    EXPECT_EQ(log->started, 2);
    EXPECT_EQ(log->finished, 1);
    // No error page of the engine's: the previous page is still there.
    EXPECT_EQ(evaluate(view, "location.href"), server.url("/start"));
    EXPECT_EQ(evaluate(view, "document.body.textContent"), "start");

    // The next good load is reported again.
    ASSERT_TRUE(shell().navigate_window(*window, server.url("/start")));
    // finished reaching 2 shows that reporting carries on normally after a failed load.
    ASSERT_TRUE(pump_until([&] { return log->finished == 2; }));
    close_all_windows();
}

}  // namespace
}  // namespace dorvexa::testing
