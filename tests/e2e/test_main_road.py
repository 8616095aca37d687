"""The main road through the real binary: the splash while the login page loads hidden, the
main window once it has finished, the watchdog's reloads and the error page when nothing
answers, the navigation rule for what a user clicks, and the close button that only hides."""

from __future__ import annotations

import shutil
import time
import unittest

import harness
import pages
from e2e_case import E2ECase, user_agent_version
from harness import LOGIN_PATH, STEP, WEBAPP_HOST
from webapp_server import STALL, OK, delay

MAIN_USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/130.0.0.0 Safari/537.36 Kelmora-Desktop/" + harness.VERSION)


class StartUp(E2ECase):
    def test_splash_is_centred_on_top_while_the_login_page_loads_hidden(self):
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.launch()
        self.wait_splash_shown(app)
        self.wait(lambda: self.login_requests(), harness.START_TIMEOUT, "the login page requested", app)

        splash, main = app.splash(), app.main()
        screen_w, screen_h = self.x.screen_size()
        w, h = harness.SPLASH_SIZE
        self.assertEqual((splash.x, splash.y), ((screen_w - w) // 2, (screen_h - h) // 2), "splash centred")
        self.assertEqual(splash.title, "Dorvexa")
        self.assertIn("_NET_WM_STATE_ABOVE", splash.states, "the splash stays above other windows")
        self.assertTrue(splash.undecorated, "the splash has no title bar")
        self.assertTrue(main is None or not main.mapped, "the main window stays hidden while loading")

    def test_login_page_finished_hides_the_splash_and_shows_the_main_window_focused(self):
        # Late enough that the splash is seen first.
        self.server.set_behaviour(LOGIN_PATH, delay(1.0))
        app = self.launch()
        self.wait_splash_shown(app)
        self.wait_main_shown(app)

        main = app.main()
        self.assertEqual(main.title, "Dorvexa")
        # The window's icon in every size up to 128 (GDK puts no larger one in _NET_WM_ICON), for
        # title bars, switchers and docks at any scale.
        self.assertEqual(sorted(self.x.icon_sizes(main.id)), [(s, s) for s in (16, 24, 32, 48, 64, 128)])
        self.wait_main_colour(app, pages.LOGIN, "the main window shows the login page")
        self.assertEqual(len(self.login_requests()), 1)

        # Ready for good: no watchdog reloads the page once it has loaded.
        time.sleep(2 * STEP)
        self.assertEqual(len(self.login_requests()), 1, "no reload after a finished page")
        self.assertEqual(app.screen_state(), {"splash": False, "main": True, "focus": "main"})

    def test_a_copy_of_the_executable_alone_starts_with_its_own_web_extension(self):
        folder = self.profile.root / "Downloads"
        folder.mkdir()
        exe = folder / f"Dorvexa-{harness.VERSION}"
        shutil.copy2(harness.binary_path(), exe)
        app = self.session.launch(self.profile, binary=str(exe))
        self._apps.append(app)
        self.wait_main_shown(app)
        self.wait_main_colour(app, pages.LOGIN, "the main window shows the login page")
        self.assertEqual([p.name for p in folder.iterdir()], [exe.name], "nothing is written beside the copy")

        # The extension the copy carries, in a folder of the user's runtime folder that only the
        # user may enter.
        folders = list(self.profile.runtime.glob("dorvexa-web-extension-*"))
        self.assertEqual(len(folders), 1, folders)
        self.assertEqual(folders[0].stat().st_mode & 0o777, 0o700)
        self.assertEqual([p.name for p in folders[0].iterdir()], ["libdorvexa-web-extension.so"])

    def test_the_windows_pages_share_one_web_process(self):
        app = self.launch()
        self.wait_main_shown(app)
        self.wait_main_colour(app, pages.LOGIN, "the main window shows the login page")
        # The kernel keeps 15 characters of a process's name.
        names = [p.name for p in harness.descendants(app.pid) if p.name.startswith("WebKit")]
        self.assertEqual(sorted(names), ["WebKitNetworkPr", "WebKitWebProces"],
                         "one web process for the splash and the main window, beside the network process")
        # Sharing the process is asked of the engine the way it accepts: it warns of nothing.
        self.assertNotIn("CRITICAL", app.stderr())

    def test_user_agent_of_the_main_window(self):
        app = self.launch()
        self.wait_main_shown(app)
        load = self.wait_report(page="login", event="load")
        self.assertEqual(self.login_requests()[0].user_agent, MAIN_USER_AGENT, "the HTTP header")
        self.assertEqual(load["ua"], MAIN_USER_AGENT, "navigator.userAgent")
        self.assertEqual(user_agent_version(load.user_agent), harness.VERSION)


class Watchdog(E2ECase):
    def test_no_answer_reloads_twice_then_shows_the_error_page_which_returns_with_the_splash(self):
        # Nothing ever answers, until the fifth request.
        self.server.set_behaviour(LOGIN_PATH, STALL, STALL, STALL, STALL, OK)
        app = self.launch()

        self.wait(lambda: len(self.login_requests()) >= 3, harness.START_TIMEOUT + 4 * STEP,
                  "two reloads of the login page", app)
        self.assertEqual(app.screen_state()["main"], False, "main stays hidden until the give-up")

        # The give-up: the error page in the main window, the splash hidden.
        self.wait_main_shown(app, timeout=4 * STEP)
        first, second, third = self.login_requests()[:3]
        self.assertEqual(len(self.login_requests()), 3, "the third timeout shows the error page, no reload")
        # Each reload waits a step (lower bounds only: a busy machine may be late, never early).
        self.assertGreaterEqual(second.time - first.time, 0.8 * STEP)
        self.assertGreaterEqual(third.time - second.time, 0.8 * STEP)
        self.wait_error_page(app)
        lines = self.error_page_lines(app)
        self.assertEqual(len(lines), 1, app.stderr())
        self.assertIn(harness.LOGIN_URL, lines[0])

        # The error page counts down and returns to the login page: the splash shows again,
        # on top and focused, with the main window left shown under it.
        self.wait(lambda: len(self.login_requests()) >= 4, ERROR_WAIT, "the error page's return to the login page", app)
        self.wait(lambda: app.screen_state() == {"splash": True, "main": True, "focus": "splash"}, 2 * STEP,
                  "the splash shown again above the main window, focused", app)
        splash, main = app.splash(), app.main()
        self.assertGreater(splash.stacking, main.stacking, "the splash is above the main window")

        # A new cycle with the retries back at 0: one reload (the fifth request) answers.
        self.wait_main_shown(app, timeout=3 * STEP)
        self.assertEqual(len(self.login_requests()), 5)
        self.wait_main_colour(app, pages.LOGIN, "the login page after the recovery")

    def retry_button(self, app) -> tuple[int, int]:
        """The error page's "重新加载" button: the dark patch inside the white card, below the middle."""
        main = app.main()
        x = main.x + main.width // 2
        seen_card = False
        for y in range(main.y + main.height // 2, main.y + main.height, 2):
            rgb = self.x.pixel(x, y)
            if self.near(rgb, (255, 255, 255), 8):
                seen_card = True
            elif seen_card and self.near(rgb, (0x1A, 0x24, 0x56), 16):
                return x, y + 6
        self.fail("no retry button on the error page\n" + app.describe())

    def test_the_retry_button_stops_the_countdown_and_the_watchdog_takes_the_cycle(self):
        # Nothing answers: the give-up, the button, then the watchdog's two reloads and the
        # give-up again, with no extra request from the first error page's countdown.
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.launch()
        self.wait_main_shown(app, timeout=harness.START_TIMEOUT + 4 * STEP)
        self.wait_error_page(app)
        self.assertEqual(len(self.login_requests()), 3)

        self.x.click(*self.retry_button(app))
        clicked = time.monotonic()
        self.wait(lambda: len(self.login_requests()) >= 4, 5, "the button's request of the login page", app)
        self.wait(lambda: app.screen_state()["splash"], 2 * STEP, "the splash back for the retry", app)

        # The cycle after the button: reloads at one and two steps, the error page at three.
        self.wait_main_shown(app, timeout=ERROR_WAIT + 4 * STEP)
        self.assertGreaterEqual(time.monotonic() - clicked, 0.8 * 3 * STEP)
        self.assertEqual(len(self.login_requests()), 6, "the button, two reloads, nothing from the countdown")
        self.wait_error_page(app)

    def test_a_finish_after_one_timeout(self):
        self.server.set_behaviour(LOGIN_PATH, STALL, OK)
        app = self.launch()
        self.wait_main_shown(app, timeout=harness.START_TIMEOUT + 2 * STEP)
        self.assertEqual(len(self.login_requests()), 2)
        self.wait_main_colour(app, pages.LOGIN, "the login page")

        time.sleep(2 * STEP)
        self.assertEqual(len(self.login_requests()), 2, "no reload once the page has finished")
        self.assertEqual(app.screen_state(), {"splash": False, "main": True, "focus": "main"})

    def test_refused_connections_are_no_finished_load(self):
        # A failed load is not a finished one: the watchdog counts on, and the engine's own
        # error page never shows; the program's error page does.
        self.server.refusing = True
        app = self.launch()
        self.wait_main_shown(app, timeout=harness.START_TIMEOUT + 4 * STEP)
        self.assertGreaterEqual(self.server.refused, 3)
        self.wait_error_page(app)
        # One line on standard error says why: the address and the engine's reason.
        lines = self.error_page_lines(app)
        self.assertEqual(len(lines), 1, app.stderr())
        prefix = f"[shell] showing the error page: the last failed load was {harness.LOGIN_URL}: "
        self.assertTrue(lines[0].startswith(prefix), lines[0])
        self.assertGreater(len(lines[0]) - len(prefix), 3, "the engine's reason follows the address")

    @staticmethod
    def error_page_lines(app) -> list[str]:
        return [line for line in app.stderr().splitlines() if line.startswith("[shell] showing the error page")]


ERROR_WAIT = harness.ERROR_COUNTDOWN + 3 * STEP


class Navigation(E2ECase):
    def click_through(self, app, hrefs: list[str]) -> None:
        """Clicks the links page once per address, each time after the link has moved on."""
        main = app.main()
        for n in range(len(hrefs)):
            if n:
                self.wait_report(page="links", event="armed", n=n)
            self.x.click(*main.centre)
            self.wait_report(page="links", event="click", n=n)

    def start_on(self, html: str):
        self.server.set_page(LOGIN_PATH, html)
        app = self.launch()
        self.wait_main_shown(app)
        return app, self.wait_report(event="load")

    def test_other_hosts_go_to_the_default_browser_and_the_window_stays(self):
        hrefs = [
            "https://example.invalid.test/elsewhere",
            "https://xdorvexa.test/lookalike",  # the domain with a letter in front
            "https://dorvexa.test.evil.test/appended",  # the domain with another one appended
            "http://example.invalid.test/plain",
        ]
        app, load = self.start_on(pages.links_page(hrefs))
        windows_before = {w.id for w in app.windows()}
        self.click_through(app, hrefs)

        self.wait(lambda: len(self.profile.opened_in_browser()) >= len(hrefs), 10,
                  "every address in the default browser", app)
        self.assertEqual(self.profile.opened_in_browser(), hrefs)
        # The window stayed on its page: the same document, no new request, no new window.
        last = self.wait_report(page="links", event="armed", n=len(hrefs) - 1)
        self.assertEqual(last["doc"], load["doc"])
        self.assertEqual(len(self.login_requests()), 1)
        # No request goes out: the server, trusted for two of these hosts, saw none.
        self.assertFalse({"example.invalid.test", "xdorvexa.test", "dorvexa.test.evil.test"}
                         & {r.host for r in self.server.requests}, "nothing was requested from other hosts")
        self.assertEqual({w.id for w in app.windows()}, windows_before)
        self.assertEqual(app.screen_state(), {"splash": False, "main": True, "focus": "main"})

    def test_an_outside_link_click_makes_no_connection_to_the_outside_host(self):
        hrefs = ["https://outside.invalid.test/elsewhere", "http://plain.invalid.test/page",
                 "https://app.dorvexa.test.evil.test/appended"]
        app, load = self.start_on(pages.links_page(hrefs))
        self.proxy.reset()
        self.click_through(app, hrefs)
        self.wait(lambda: len(self.profile.opened_in_browser()) >= len(hrefs), 10,
                  "every address in the default browser", app)
        # A speculative connection would come with the click; give a late one its chance.
        time.sleep(1.0)
        outside = {"outside.invalid.test", "plain.invalid.test", "app.dorvexa.test.evil.test"}
        self.assertEqual(outside & self.proxy.hosts_asked(), set(),
                         f"the engine connected to an outside host: {self.proxy.connects}\n{app.stderr()}")
        last = self.wait_report(page="links", event="armed", n=len(hrefs) - 1)
        self.assertEqual(last["doc"], load["doc"], "the page stayed")

    def test_mail_link_is_cancelled_and_opens_nothing(self):
        sentinel = "https://example.invalid.test/after"
        hrefs = ["mailto:someone@example.invalid", sentinel]
        app, load = self.start_on(pages.links_page(hrefs))
        self.click_through(app, hrefs)

        self.wait(lambda: self.profile.opened_in_browser(), 10, "the sentinel address in the browser", app)
        time.sleep(0.5)  # anything opened before the sentinel has been recorded by now
        self.assertEqual(self.profile.opened_in_browser(), [sentinel], "only the sentinel was opened")
        last = self.wait_report(page="links", event="armed", n=len(hrefs) - 1)
        self.assertEqual(last["doc"], load["doc"], "the page stayed")
        self.assertEqual(len(self.login_requests()), 1)

    def test_blank_page_link_is_cancelled(self):
        # about:blank makes no request: the rule has to catch it before the engine loads it.
        app, load = self.start_on(pages.links_page(["about:blank", "https://example.invalid.test/after"]))
        self.x.click(*app.main().centre)
        self.wait_report(page="links", event="click", n=0)
        armed = self.wait(lambda: self.server.reports_where(page="links", event="armed", n=1), 5,
                          "the page still there after the click", app)[-1]
        self.assertEqual(armed["doc"], load["doc"])
        self.assertEqual(self.profile.opened_in_browser(), [])
        self.wait_main_colour(app, pages.LINKS, "the links page in the main window")

    def test_script_navigations_without_a_request_are_cancelled_and_frames_keep_theirs(self):
        # The page's own script tries the ways to a page that makes no request; an iframe of
        # the page may still go to about:blank, as in any browser.
        script = """
var frame = document.createElement("iframe");
frame.src = "about:blank";
document.body.appendChild(frame);
var tries = [
  function () { location.href = "about:blank"; },
  function () { location.replace("data:text/html,replaced"); },
  function () { window.open("about:blank#self", "_self"); },
  function () { var m = document.createElement("meta"); m.httpEquiv = "refresh";
                m.content = "0;url=about:blank"; document.head.appendChild(m); },
  function () { frame.contentWindow.location.href = "about:blank?inner"; },
];
var n = 0;
function next() {
  if (n === tries.length) {
    __e2eReport("survived", {frame: frame.contentWindow.location.href});
    return;
  }
  tries[n++]();
  setTimeout(next, 400);
}
addEventListener("load", function () { setTimeout(next, 200); });
"""
        app, load = self.start_on(pages.page("script-nav", pages.LINKS, script=script))
        survived = self.wait_report(page="script-nav", event="survived", timeout=15)
        self.assertEqual(survived["doc"], load["doc"], "the page stayed")
        self.assertEqual(survived["href"], load["href"])
        self.assertEqual(survived["frame"], "about:blank?inner", "the iframe navigated")
        self.assertEqual(self.profile.opened_in_browser(), [])
        self.assertEqual(len(self.login_requests()), 1)
        self.wait_main_colour(app, pages.LINKS, "the page in the main window")

    def test_addresses_of_the_domain_stay_in_the_window(self):
        # The domain itself over plain http, then a subdomain two levels deep over https.
        self.server.set_page("/e2e/hop", pages.links_page(["https://deep.sub.dorvexa.test/e2e/landing"]))
        app, _ = self.start_on(pages.links_page(["http://dorvexa.test/e2e/hop"]))
        self.click_through(app, ["x"])
        hop = self.wait_report(page="links", event="load", href="http://dorvexa.test/e2e/hop")
        self.wait(lambda: app.screen_state()["main"], 5, "main still shown", app)
        self.x.click(*app.main().centre)
        landing = self.wait_report(page="landing", event="load")
        self.assertEqual(landing["href"], "https://deep.sub.dorvexa.test/e2e/landing")
        self.assertNotEqual(hop["doc"], landing["doc"])
        self.assertEqual(self.profile.opened_in_browser(), [])
        self.wait_main_colour(app, pages.LANDING, "the landing page in the main window")

    def test_blank_link_and_window_open_stay_in_the_window(self):
        self.server.set_page("/e2e/opener", pages.window_open_page("https://app.dorvexa.test/e2e/idle?via=open"))
        app, _ = self.start_on(pages.links_page(["/e2e/opener?via=blank"], target="_blank"))
        windows_before = {w.id for w in app.windows()}

        self.x.click(*app.main().centre)
        click = self.wait_report(page="links", event="click")
        self.assertEqual(click["linkTarget"], "_self", "the _blank target is made _self before the click acts")
        self.wait_report(page="open", event="load")
        self.assertEqual(self.server.requests_for("/e2e/opener")[0].query, "via=blank")

        self.x.click(*app.main().centre)
        opened = self.wait_report(page="open", event="opened")
        self.assertEqual(opened["returned"], "null", "window.open gives the page no window")
        idle = self.wait_report(page="idle", event="load")
        self.assertEqual(idle["href"], "https://app.dorvexa.test/e2e/idle?via=open")

        self.assertEqual({w.id for w in app.windows()}, windows_before, "no second window")
        self.assertEqual(self.profile.opened_in_browser(), [])
        self.assertEqual(app.screen_state(), {"splash": False, "main": True, "focus": "main"})

    def test_cross_origin_iframe_keeps_loading(self):
        # xdorvexa.test is outside the domain: a rule applied to frames would cancel it and
        # hand it to the browser.
        app, load = self.start_on(pages.iframe_page("https://xdorvexa.test/e2e/frame"))
        frame = self.wait_report(page="frame", event="load")
        self.assertEqual(frame["href"], "https://xdorvexa.test/e2e/frame")
        self.assertEqual(frame.host, "xdorvexa.test")
        time.sleep(0.5)
        self.assertEqual(self.profile.opened_in_browser(), [])
        self.assertEqual(len(self.login_requests()), 1)
        self.assertEqual(app.screen_state(), {"splash": False, "main": True, "focus": "main"})


class CloseToTray(E2ECase):
    def test_closing_the_main_window_hides_it_and_the_program_runs_on(self):
        app = self.launch()
        self.wait_main_shown(app)
        main = app.main()

        self.x.request_close(main.id)
        self.wait(lambda: not app.screen_state()["main"], 5, "the main window hidden", app)
        time.sleep(0.5)
        self.assertTrue(app.running(), "the program keeps running")
        self.assertIn(main.id, [w.id for w in app.windows()], "the window was hidden, not destroyed")
        self.assertFalse(app.screen_state()["splash"], "the splash stays hidden")
        self.assertEqual(len(self.login_requests()), 1, "the page was not reloaded")


if __name__ == "__main__":
    unittest.main()
