"""The main window's initialisation script in the real engine: the session-storage mirror and
its snapshots, the last-activity time, the "chrome" object, errors of storage kept inside the
script, and the restart that skips the login page for a fresh session."""

from __future__ import annotations

import json
import time
import unittest

import pages
from e2e_case import E2ECase, mirror_of
from harness import LOGIN_PATH, WELCOME_PATH

HOUR_MS = 3600 * 1000

# Forces snapshots: the script takes one for every "pagehide" event of the window. One
# synchronous block, so the 3-second timer cannot take one in between.
_STRIDE_SCRIPT = r"""
sessionStorage.clear();
var writes = [], sizeChange = null;
function snapshot() { window.dispatchEvent(new Event("pagehide")); }
for (var i = 0; i < 25; i++) {
  var value = "v" + String(1000 + i);       // the same length every time
  sessionStorage.setItem("k", value);
  snapshot();
  if (localStorage.getItem("__qvSessionMirror") === JSON.stringify({k: value})) writes.push(i);
}
sessionStorage.setItem("k", "longer value");   // a new size is written at the next snapshot
snapshot();
sizeChange = localStorage.getItem("__qvSessionMirror") === JSON.stringify({k: "longer value"});
__e2eReport("stride", {writes: writes, sizeChange: sizeChange});
"""

_LAST_ACTIVE_SCRIPT = r"""
localStorage.setItem("token", "e2e-token");
sessionStorage.setItem("isLogin", "1");
var seen = [];
for (var i = 0; i < 3; i++) {
  localStorage.setItem("__qvLastActive", "0");
  var before = Date.now();
  window.dispatchEvent(new Event("pagehide"));
  var after = Date.now();
  var value = Number(localStorage.getItem("__qvLastActive"));
  seen.push(value >= before && value <= after);
}
sessionStorage.setItem("isLogin", "0");
localStorage.setItem("__qvLastActive", "0");
window.dispatchEvent(new Event("pagehide"));
__e2eReport("lastActive", {everySnapshot: seen, loggedOutValue: localStorage.getItem("__qvLastActive")});
"""

# Counts the snapshot's reads of session storage: a full write reads every entry once, in the
# same pass that measures the size, as does the unchanged-size test.
_READS_SCRIPT = r"""
sessionStorage.clear();
var reads = 0, realGetItem = Storage.prototype.getItem;
Storage.prototype.getItem = function (key) {
  if (this === sessionStorage) reads++;
  return realGetItem.call(this, key);
};
for (var i = 0; i < 20; i++) sessionStorage.setItem("entry" + i, "value" + i);
reads = 0; window.dispatchEvent(new Event("pagehide")); var full = reads;
var mirror = JSON.parse(localStorage.getItem("__qvSessionMirror"));
reads = 0; window.dispatchEvent(new Event("pagehide")); var unchanged = reads;
Storage.prototype.getItem = realGetItem;
__e2eReport("reads", {full: full, unchanged: unchanged, mirrored: Object.keys(mirror).length});
"""

# Fills local storage to its quota, then makes the snapshot write a mirror that cannot fit.
_FULL_STORAGE_SCRIPT = r"""
var errors = [];
addEventListener("error", function (e) { errors.push(String(e.message)); });
var chunk = new Array(256 * 1024 + 1).join("x"), n = 0, full = false;
for (; n < 200 && !full; n++) {
  try { localStorage.setItem("fill" + n, chunk); } catch (e) { full = true; }
}
var small = new Array(1024 + 1).join("y");
for (var m = 0; m < 400; m++) {
  try { localStorage.setItem("fillsmall" + m, small); } catch (e) { break; }
}
sessionStorage.setItem("big", new Array(64 * 1024 + 1).join("z"));
window.dispatchEvent(new Event("pagehide"));
var mirror = localStorage.getItem("__qvSessionMirror");
__e2eReport("full", {full: full, errors: errors, mirrorHasBig: !!mirror && mirror.indexOf("zzzz") >= 0});
for (var i = localStorage.length - 1; i >= 0; i--) {
  var k = localStorage.key(i); if (k.indexOf("fill") === 0) localStorage.removeItem(k);
}
"""

# First document: a malformed mirror and a token, then a reload through the login page.
_MALFORMED_MIRROR_SCRIPT = r"""
if (!sessionStorage.getItem("phase")) {
  sessionStorage.setItem("phase", "reloaded");
  localStorage.setItem("token", "e2e-token");
  localStorage.setItem("__qvSessionMirror", "{not json");
  location.reload();
} else {
  __e2eReport("second");
}
"""


class Snapshots(E2ECase):
    def test_first_snapshot_writes_the_mirror_and_chrome_exists(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, tick_ms=300,
                                                    script='sessionStorage.setItem("e2e", "first");'))
        app = self.launch()
        self.wait_main_shown(app)
        load = self.wait_report(page="login", event="load")
        self.assertEqual((load["chrome"], load["chromeRuntime"]), ("object", "object"))

        tick = self.wait(lambda: [r for r in self.server.reports_where(page="login", event="tick")
                                  if mirror_of(r) is not None], 10, "the mirror in local storage", app)[-1]
        self.assertEqual(mirror_of(tick), {"e2e": "first"})
        self.assertNotIn("__qvLastActive", tick["ls"], "no last-active time without a logged-in session")

    def test_an_unchanged_size_is_written_on_every_tenth_snapshot(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, script=_STRIDE_SCRIPT))
        app = self.launch()
        self.wait_main_shown(app)
        stride = self.wait_report(page="login", event="stride")
        self.assertEqual(stride["writes"], [0, 10, 20])
        self.assertTrue(stride["sizeChange"], "a new size is written at once")

    def test_last_active_time_is_written_on_every_logged_in_snapshot(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, script=_LAST_ACTIVE_SCRIPT))
        app = self.launch()
        self.wait_main_shown(app)
        report = self.wait_report(page="login", event="lastActive")
        self.assertEqual(report["everySnapshot"], [True, True, True])
        self.assertEqual(report["loggedOutValue"], "0", "not written when isLogin is not \"1\"")

    def test_a_snapshot_reads_each_session_entry_once(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, script=_READS_SCRIPT))
        app = self.launch()
        self.wait_main_shown(app)
        report = self.wait_report(page="login", event="reads")
        self.assertEqual(report["mirrored"], 20)
        self.assertEqual((report["full"], report["unchanged"]), (20, 20))

    def test_full_local_storage_leaves_the_page_working(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, script=_FULL_STORAGE_SCRIPT))
        app = self.launch()
        self.wait_main_shown(app)
        report = self.wait_report(page="login", event="full", timeout=30)
        self.assertTrue(report["full"], "the page reached the quota")
        self.assertFalse(report["mirrorHasBig"], "the mirror could not be written")
        self.assertEqual(report["errors"], [], "the snapshot kept its error to itself")

    def test_malformed_mirror_is_ignored_and_the_timer_still_runs(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, tick_ms=300,
                                                    script=_MALFORMED_MIRROR_SCRIPT))
        app = self.launch()
        second = self.wait_report(page="login", event="second", timeout=30)
        self.assertEqual(second["href"], "https://app.dorvexa.test" + LOGIN_PATH, "the login page stays")
        # The script went on past the failed restore and skip: its timer rewrites the mirror.
        tick = self.wait(lambda: [r for r in self.server.reports_where(page="login", event="tick", doc=second["doc"])
                                  if mirror_of(r) is not None], 10, "a valid mirror again", app)[-1]
        self.assertEqual(mirror_of(tick), {"phase": "reloaded"})
        self.assertEqual(self.server.requests_for(WELCOME_PATH), [])


class Restart(E2ECase):
    """A user's restart: the same home, the program stopped and started again."""

    def make_session(self, age_ms: int | None, token: bool = True) -> None:
        """First run: a logged-in session whose last activity is `age_ms` ago (None: now, as the
        script's own snapshots write it)."""
        if age_ms is None:
            script = """
localStorage.setItem("token", "e2e-token");
sessionStorage.setItem("isLogin", "1");
sessionStorage.setItem("marker", "kept");
"""
        else:
            # The page's own listeners run after the script's snapshots (registered first, at
            # document start) on leaving the page, "pagehide" and then the document becoming
            # hidden, and leave the stored session `age_ms` old.
            script = """
%s
sessionStorage.setItem("isLogin", "1");
sessionStorage.setItem("marker", "kept");
function age() {
  localStorage.setItem("__qvLastActive", String(Date.now() - %d));
  localStorage.setItem("__qvSessionMirror", JSON.stringify({isLogin: "1", marker: "kept"}));
}
addEventListener("pagehide", age);
document.addEventListener("visibilitychange", age);
setTimeout(function () { location.href = "https://other.dorvexa.test/e2e/idle"; }, 300);
""" % ('localStorage.setItem("token", "e2e-token");' if token else 'localStorage.removeItem("token");', age_ms)
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, tick_ms=300, script=script))
        app = self.launch()
        self.wait_main_shown(app)
        if age_ms is None:
            self.wait(lambda: [r for r in self.server.reports_where(page="login", event="tick")
                               if "__qvLastActive" in r["ls"] and (mirror_of(r) or {}).get("marker") == "kept"],
                      10, "the script's snapshot of the logged-in session", app)
            self.wait_local_storage_on_disk(self.profile, "token", lambda v: v == "e2e-token")
            self.wait_local_storage_on_disk(self.profile, "__qvLastActive", lambda v: v.isdigit())
            self.wait_local_storage_on_disk(self.profile, "__qvSessionMirror", lambda v: "marker" in v)
        else:
            self.wait_report(page="idle", event="load")
            self.wait_local_storage_on_disk(self.profile, "__qvLastActive",
                                            lambda v: v.isdigit() and time.time() * 1000 - int(v) > age_ms - 60_000)
            self.wait_local_storage_on_disk(self.profile, "__qvSessionMirror", lambda v: "marker" in v)
        app.stop()
        self.server.reset()

    def restart(self):
        app = self.launch()
        self.wait_main_shown(app)
        return app

    def test_fresh_session_skips_the_login_page_and_restores_session_storage(self):
        self.make_session(None)
        app = self.restart()
        welcome = self.wait_report(page="welcome", event="load")
        self.assertEqual(welcome["href"], "https://app.dorvexa.test" + WELCOME_PATH)
        self.assertEqual(welcome["ss"].get("marker"), "kept", "session storage refilled from the mirror")
        self.assertEqual(welcome["ss"].get("isLogin"), "1")
        self.wait_main_colour(app, pages.WELCOME, "the welcome page in the main window")
        self.assertEqual(self.server.reports_where(page="login", event="load"), [], "the login page never loaded")

    def test_login_page_after_restart_by_age_of_the_session(self):
        cases = [
            ("9 hours: skipped", 9 * HOUR_MS, True, True),
            ("10 hours: stays, still restored", 10 * HOUR_MS, True, False),
            ("logged out: stays, nothing restored", 1 * HOUR_MS, False, False),
        ]
        for what, age, token, skipped in cases:
            with self.subTest(what):
                self.stop_all()
                self.profile = self.session.new_profile()
                self.server.reset()
                self.make_session(age, token=token)
                app = self.restart()
                if skipped:
                    page = self.wait_report(page="welcome", event="load")
                else:
                    page = self.wait_report(page="login", event="load")
                    time.sleep(0.5)
                    self.assertEqual(self.server.requests_for(WELCOME_PATH), [])
                self.assertEqual(page["ss"].get("marker"), "kept" if token else None)
                app.stop()


if __name__ == "__main__":
    unittest.main()
