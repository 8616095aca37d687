"""Page calls through the real binary: the scripts every page receives, the check of each call
against the command permissions with the caller's origin and window as the engine tells them,
and what allowed calls do. The local error page in "main" may call the shell's commands; the
service's pages only the notification commands, and only over https on the service's hosts;
the bare domain, plain http, a foreign frame inside a service page and the splash may call
nothing."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
import pages  # noqa: E402
from e2e_case import E2ECase  # noqa: E402
from harness import LOGIN_PATH, STEP, WEBAPP_HOST  # noqa: E402
from webapp_server import STALL  # noqa: E402


def refusal(cmd: str) -> str:
    return f"Command {cmd} not allowed by ACL"


# Each call settles into {ok, value} or {ok: false, error}, so one report carries them all.
_SETTLE = r"""
function settle(p) {
  return Promise.resolve(p).then(function (v) { return {ok: true, value: v}; },
                                 function (e) { return {ok: false, error: String(e)}; });
}
function callAll(calls) {
  var names = Object.keys(calls);
  return Promise.all(names.map(function (n) { return settle(calls[n]()); })).then(function (r) {
    var out = {};
    names.forEach(function (n, i) { out[n] = r[i]; });
    return out;
  });
}
"""

# Runs in every page of the program (a test build's hook); acts only on the embedded pages,
# which a test cannot serve itself, and reports to the web application's report path.
_LOCAL_PROBE = _SETTLE + r"""
(function () {
  if (location.protocol !== 'dorvexa:') return;
  var d = window.__DORVEXA__;
  function report(data) {
    data.page = 'local'; data.href = location.href; data.top = window.top === window;
    fetch('https://%(host)s/__e2e/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(data)});
  }
  if (!d) { report({event: 'no-interface'}); return; }
  var heard = new Promise(function (resolve) {
    d.event.listen('e2e-ping', function (e) { resolve(e.payload); }).then(function () {
      return d.event.emit('e2e-ping', {n: 7, text: '你好'});
    }, function (e) { resolve('listen refused: ' + e); });
  });
  callAll({
    version: function () { return d.app.getVersion(); },
    name: function () { return d.app.getName(); },
    identifier: function () { return d.app.getIdentifier(); },
    title: function () { return d.window.getCurrentWindow().title(); },
    windows: function () { return d.window.getAllWindows().then(function (ws) { return ws.map(function (w) { return w.label; }).sort(); }); },
    innerSize: function () { return d.window.getCurrentWindow().innerSize(); },
    scaleFactor: function () { return d.window.getCurrentWindow().scaleFactor(); },
    monitors: function () { return d.window.getCurrentWindow().availableMonitors(); },
    webviews: function () { return d.webview.getAllWebviews().then(function (vs) { return vs.map(function (v) { return v.label; }).sort(); }); },
    join: function () { return d.path.join('a', 'b/../c', 'd.txt'); },
    basename: function () { return d.path.basename('/x/y/report.tar.gz', '.gz'); },
    notifyState: function () { return d.notification.permissionState(); },
    autostart: function () { return d.autostart.isEnabled(); },
    setTitle: function () { return d.window.getCurrentWindow().setTitle('x'); },
    menu: function () { return d.menu.newMenu(); },
    event: function () {
      return Promise.race([heard, new Promise(function (r) { setTimeout(function () { r('no event'); }, 5000); })]);
    }
  }).then(function (results) { report({event: 'calls', results: results}); });
})();
""".replace("%(host)s", WEBAPP_HOST)

# A service page that makes its calls once loaded and reports them.
_SERVICE_CALLS = _SETTLE + r"""
addEventListener('load', function () {
  var d = window.__DORVEXA__;
  if (!d) { __e2eReport('no-interface', {}); return; }
  callAll({
    granted: function () { return d.notification.isPermissionGranted(); },
    notify: function () { return d.notification.sendNotification({title: %(title)s, body: %(body)s}); },
    title: function () { return d.window.getCurrentWindow().title(); },
    version: function () { return d.app.getVersion(); }
  }).then(function (results) {
    __e2eReport('calls', {results: results, top: window.top === window});
  });
});
"""


def service_calls(title: str, body: str) -> str:
    return _SERVICE_CALLS.replace("%(title)s", json.dumps(title)).replace("%(body)s", json.dumps(body))


class NotificationDaemon:
    """org.freedesktop.Notifications on the session's bus, played by a small program that
    prints each notification it is sent as a JSON line."""

    def __init__(self, bus_address: str):
        path = os.environ.get("DORVEXA_NOTIFICATION_DAEMON", "")
        if not path or not os.access(path, os.X_OK):
            raise RuntimeError("set DORVEXA_NOTIFICATION_DAEMON to the built stand-in notification daemon")
        env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": bus_address}
        self.proc = subprocess.Popen([path], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        first = self.proc.stdout.readline().strip()  # type: ignore[union-attr]
        if first != "ready":
            self.stop()
            raise RuntimeError(f"the notification daemon did not start: {first!r} {self.proc.stderr.read()!r}")
        self._lock = threading.Lock()
        self._received: list[dict] = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        for line in self.proc.stdout:  # type: ignore[union-attr]
            try:
                note = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                self._received.append(note)

    def received(self) -> list[dict]:
        with self._lock:
            return list(self._received)

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        reader = getattr(self, "_reader", None)
        if reader is not None:
            reader.join(5)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if pipe is not None:
                pipe.close()


class BridgeCase(E2ECase):
    def setUp(self) -> None:
        super().setUp()
        # The first start's own notification (the desktop shortcut) is not what these
        # tests look for: start as a user who has started the program before.
        marker = self.profile.data / "com.kelmora.desktop" / "first-run-done"
        marker.parent.mkdir(parents=True, exist_ok=True)
        marker.write_text("1")
        self.daemon = NotificationDaemon(self.session.bus_address)
        self.addCleanup(self.daemon.stop)

    def launch_probed(self):
        """The program with the local-page probe in every page."""
        for app in self._apps:
            self.assertFalse(app.running(), "one program instance at a time")
        app = self.session.launch(self.profile, extra_env={"DORVEXA_TEST_PAGE_SCRIPT": _LOCAL_PROBE})
        self._apps.append(app)
        return app

    def local_report(self, name: str, app, timeout: float):
        return self.wait(lambda: [r for r in self.server.reports_where(page="local", event="calls")
                                  if r["href"] == f"dorvexa://localhost/{name}"],
                         timeout, f"the calls of {name}", app)[-1]

    def refusal_lines(self, app) -> list[str]:
        return [line for line in app.stderr().splitlines() if line.startswith("[bridge] refused ")]

    def assert_refused(self, results: dict, calls: dict[str, str]) -> None:
        for name, cmd in calls.items():
            self.assertEqual(results[name], {"ok": False, "error": refusal(cmd)}, name)


class LocalPages(BridgeCase):
    def test_the_error_page_in_main_calls_the_shells_commands(self):
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.launch_probed()
        # Three steps without a finished page, then the error page in "main".
        report = self.local_report("error.html", app, harness.START_TIMEOUT + 6 * STEP)
        r = report["results"]
        self.assertTrue(report["top"])
        self.assertEqual(r["version"], {"ok": True, "value": "0.1.8"})
        self.assertEqual(r["name"], {"ok": True, "value": "Dorvexa"})
        self.assertEqual(r["identifier"], {"ok": True, "value": "com.kelmora.desktop"})
        self.assertEqual(r["title"], {"ok": True, "value": "Dorvexa"})
        self.assertEqual(r["windows"], {"ok": True, "value": ["main", "splash"]})
        self.assertEqual(r["webviews"], {"ok": True, "value": ["main", "splash"]})
        self.assertTrue(r["innerSize"]["ok"], r["innerSize"])
        self.assertEqual(r["innerSize"]["value"]["type"], "Physical")
        self.assertGreater(r["innerSize"]["value"]["width"], 0)
        self.assertEqual(r["scaleFactor"], {"ok": True, "value": 1})
        self.assertEqual([(m["position"], m["size"]) for m in r["monitors"]["value"]],
                         [({"x": 0, "y": 0}, {"width": harness.SCREEN[0], "height": harness.SCREEN[1]})])
        self.assertEqual(r["join"], {"ok": True, "value": "a/c/d.txt"})
        self.assertEqual(r["basename"], {"ok": True, "value": "report.tar"})
        # The daemon answers on the bus, so notifications are granted.
        self.assertEqual(r["notifyState"], {"ok": True, "value": "granted"})
        # An event goes round: the page's emit reaches the page's own listener.
        self.assertEqual(r["event"], {"ok": True, "value": {"n": 7, "text": "你好"}})
        # Outside the table even for the error page; a command the platform leaves out
        # says so by name.
        self.assert_refused(r, {"autostart": "plugin:autostart|is_enabled", "setTitle": "plugin:window|set_title"})
        self.assertFalse(r["menu"]["ok"])
        self.assertIn("plugin:menu|new", r["menu"]["error"])
        self.assertIn('[bridge] refused plugin:window|set_title in window "main" from dorvexa://localhost',
                      self.refusal_lines(app))

    def test_the_splash_page_is_refused_everything(self):
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.launch_probed()
        report = self.local_report("index.html", app, harness.START_TIMEOUT)
        r = report["results"]
        self.assert_refused(r, {
            "version": "plugin:app|version", "name": "plugin:app|name", "title": "plugin:window|title",
            "windows": "plugin:window|get_all_windows", "join": "plugin:path|join",
            "notifyState": "plugin:notification|permission_state", "autostart": "plugin:autostart|is_enabled",
            "menu": "plugin:menu|new",
        })
        self.assertEqual(r["event"], {"ok": True, "value": "listen refused: " + refusal("plugin:event|listen")})
        lines = self.refusal_lines(app)
        for cmd in ("plugin:app|version", "plugin:window|title", "plugin:event|listen"):
            self.assertIn(f'[bridge] refused {cmd} in window "splash" from dorvexa://localhost', lines)
        self.assertEqual(self.daemon.received(), [])


class ServicePages(BridgeCase):
    def test_a_service_page_notifies_and_is_refused_the_window_title(self):
        self.server.set_page(LOGIN_PATH, pages.page("service", pages.LOGIN,
                                                    script=service_calls("新消息", "录取结果已更新")))
        app = self.launch()
        report = self.wait_report(page="service", event="calls", timeout=harness.START_TIMEOUT)
        r = report["results"]
        self.assertEqual(r["granted"], {"ok": True, "value": True})
        self.assertEqual(r["notify"], {"ok": True, "value": None})
        self.assert_refused(r, {"title": "plugin:window|title", "version": "plugin:app|version"})

        note = self.wait(lambda: self.daemon.received(), 10, "the notification at the daemon", app)[0]
        self.assertEqual((note["app_name"], note["summary"], note["body"]), ("Dorvexa", "新消息", "录取结果已更新"))
        self.assertEqual(len(self.daemon.received()), 1)
        self.assertEqual(self.refusal_lines(app), [
            f'[bridge] refused plugin:window|title in window "main" from https://{WEBAPP_HOST}',
            f'[bridge] refused plugin:app|version in window "main" from https://{WEBAPP_HOST}',
        ])

    def test_the_bare_domain_and_plain_http_may_call_nothing(self):
        # The login page hands over to a page on the bare domain, which hands over to one
        # over plain http; the navigation rule keeps both in the main window.
        bare = "https://dorvexa.test/e2e/bare"
        plain = f"http://{WEBAPP_HOST}/e2e/plain"
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN,
                                                    script=f"location.replace({json.dumps(bare)});"))
        self.server.set_page("/e2e/bare", pages.page("bare", pages.LANDING, script=service_calls("bare", "b") + """
addEventListener('load', function () { setTimeout(function () { location.replace(%s); }, 800); });
""" % json.dumps(plain)))
        self.server.set_page("/e2e/plain", pages.page("plain", pages.WELCOME, script=service_calls("plain", "p")))
        app = self.launch()
        for name, host, origin in (("bare", "dorvexa.test", "https://dorvexa.test"),
                                   ("plain", WEBAPP_HOST, f"http://{WEBAPP_HOST}")):
            report = self.wait_report(page=name, event="calls", timeout=harness.START_TIMEOUT)
            self.assertEqual(report.host, host)
            self.assert_refused(report["results"], {
                "granted": "plugin:notification|is_permission_granted", "notify": "plugin:notification|notify",
                "title": "plugin:window|title", "version": "plugin:app|version"})
            self.assertIn(f'[bridge] refused plugin:notification|notify in window "main" from {origin}',
                          self.refusal_lines(app))
        self.assertEqual(self.daemon.received(), [])

    def test_a_frame_is_judged_by_its_own_origin_not_the_pages(self):
        # A foreign frame inside the service page is refused although the page around it
        # is allowed; a frame on another host of the service's domain is allowed.
        foreign = "https://xdorvexa.test/e2e/frame-calls"
        sibling = "https://other.dorvexa.test/e2e/frame-calls"
        self.server.set_page(LOGIN_PATH, pages.page(
            "service", pages.LOGIN, script=service_calls("top", "t"),
            body=f'<iframe src="{foreign}"></iframe><iframe src="{sibling}"></iframe>'))
        self.server.set_page("/e2e/frame-calls", pages.page("frame", pages.FRAME, script=service_calls("frame", "f")))
        app = self.launch()
        top = self.wait_report(page="service", event="calls", timeout=harness.START_TIMEOUT)
        self.assertEqual(top["results"]["notify"], {"ok": True, "value": None})
        frames = self.wait(lambda: {r.host: r for r in self.server.reports_where(page="frame", event="calls")}
                           if len(self.server.reports_where(page="frame", event="calls")) >= 2 else None,
                           harness.START_TIMEOUT, "the calls of both frames", app)
        self.assertEqual(set(frames), {"xdorvexa.test", "other.dorvexa.test"})
        self.assertFalse(frames["xdorvexa.test"]["top"])
        self.assert_refused(frames["xdorvexa.test"]["results"], {
            "granted": "plugin:notification|is_permission_granted", "notify": "plugin:notification|notify"})
        self.assertEqual(frames["other.dorvexa.test"]["results"]["notify"], {"ok": True, "value": None})
        self.assert_refused(frames["other.dorvexa.test"]["results"], {"title": "plugin:window|title"})

        summaries = self.wait(lambda: sorted(n["summary"] for n in self.daemon.received())
                              if len(self.daemon.received()) >= 2 else None, 10, "two notifications", app)
        self.assertEqual(summaries, ["frame", "top"])
        self.assertIn('[bridge] refused plugin:notification|notify in window "main" from https://xdorvexa.test '
                      "(in a frame)", self.refusal_lines(app))


if __name__ == "__main__":
    unittest.main(verbosity=2)
