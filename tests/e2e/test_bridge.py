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


# A frame on a foreign host that does not use the page interface: it dispatches the bridge's
# DOM event itself, with a call nested 200,000 levels deep, and tells the page around it once
# the answer is in.
_DEEP_FROM_A_FRAME = r"""
addEventListener('load', function () {
  var depth = 200000;
  var text = '{"id":41,"cmd":"plugin:notification|notify","args":{"options":' +
             '['.repeat(depth) + ']'.repeat(depth) + '}}';
  document.addEventListener('__dorvexa_reply__', function (e) {
    var r = JSON.parse(e.detail);
    if (r.id !== 41) return;
    __e2eReport('deep-reply', {reply: r});
    parent.postMessage('deep-answered', '*');
  });
  var taken = !document.dispatchEvent(new CustomEvent('__dorvexa_call__', {detail: text, cancelable: true}));
  __e2eReport('deep-sent', {taken: taken, length: text.length});
});
"""

_AFTER_THE_FRAME = _SETTLE + r"""
addEventListener('message', function (e) {
  if (e.data !== 'deep-answered') return;
  settle(window.__DORVEXA__.notification.sendNotification({title: 'after the deep call', body: 'b'}))
    .then(function (r) { __e2eReport('after', {result: r}); });
});
"""

# Calls that the shell cannot carry out as sent still settle the page's promise; a call with
# a lone surrogate goes through. Texts the page's interface would never send are dispatched
# raw, with a listener of the page's own for their answers.
_SETTLING = _SETTLE + r"""
function within(p, ms) {
  return Promise.race([p, new Promise(function (r) { setTimeout(function () { r('no answer'); }, ms); })]);
}
function raw(text, id) {
  return new Promise(function (resolve) {
    document.addEventListener('__dorvexa_reply__', function listener(e) {
      var r = JSON.parse(e.detail);
      if (r.id !== id) return;
      document.removeEventListener('__dorvexa_reply__', listener);
      resolve(r);
    });
    document.dispatchEvent(new CustomEvent('__dorvexa_call__', {detail: text, cancelable: true}));
  });
}
addEventListener('load', function () {
  var d = window.__DORVEXA__;
  var deep = {};
  for (var i = 0; i < 600; i++) deep = [deep];
  callAll({
    surrogate: function () { return d.notification.sendNotification({title: 'cut \ud83d', body: '\udc00end'}); },
    deep: function () { return within(d.core.invoke('plugin:notification|notify', {options: deep}), 10000); },
    large: function () {
      var title = 'x'.repeat(65 * 1024 * 1024);
      return within(d.core.invoke('plugin:notification|notify', {options: {title: title}}), 20000);
    },
    cutShort: function () {
      return within(raw('{"id":900001,"cmd":"plugin:notification|notify","args":{', 900001), 10000);
    },
    notJson: function () { return within(raw('{"id":900002,"cmd":', 900002), 10000); },
    rawSurrogate: function () {
      return within(raw('{"id":900003,"cmd":"plugin:notification|notify","args":{"options":{"title":"raw ' +
                        String.fromCharCode(0xd83d) + '","body":"r"}}}', 900003), 10000);
    },
    after: function () { return d.notification.isPermissionGranted(); }
  }).then(function (results) { __e2eReport('settled', {results: results}); });
});
"""

# A page that replaces its own document with document.open() and document.write(); the new
# document's script calls through the interface that the page's global still holds.
_REWRITTEN = _SETTLE + r"""
addEventListener('load', function () {
  var d = window.__DORVEXA__;
  settle(d.notification.isPermissionGranted()).then(function (before) {
    window.__before = before;
    window.__d = d;
    document.open();
    document.write('<!doctype html><title>rewritten</title><body><script>' +
      'Promise.race([settle(window.__DORVEXA__.notification.sendNotification({title: "rewritten", body: "w"})),' +
      '  new Promise(function (r) { setTimeout(function () { r("no answer"); }, 8000); })])' +
      '.then(function (r) { __e2eReport("rewritten", {before: window.__before, result: r,' +
      '  same: window.__DORVEXA__ === window.__d, title: document.title}); });' +
      '</scr' + 'ipt></body>');
    document.close();
  });
});
"""

# The error page (a local page, which may use the event commands) sends payloads at and past
# the nesting limit round the shell's event bus to its own listener.
_DEEP_EVENTS_PROBE = _SETTLE + r"""
(function () {
  if (location.href !== 'dorvexa://localhost/error.html') return;
  var d = window.__DORVEXA__;
  function report(data) {
    data.page = 'local'; data.href = location.href;
    fetch('https://%(host)s/__e2e/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(data)});
  }
  function nested(depth) { var p = []; for (var i = 1; i < depth; i++) p = [p]; return p; }
  function depthOf(v) { var n = 0; while (Array.isArray(v)) { n++; v = v[0]; } return n; }
  var heard = new Promise(function (resolve) {
    d.event.listen('e2e-deep', function (e) { resolve(depthOf(e.payload)); });
  });
  heard.then(function () {}, function () {});
  setTimeout(function () {
    callAll({
      deepest: function () { return d.event.emit('e2e-deep', nested(510)); },
      heard: function () {
        return Promise.race([heard, new Promise(function (r) { setTimeout(function () { r('no event'); }, 5000); })]);
      },
      tooDeep: function () { return d.event.emit('e2e-deep', nested(511)); },
      after: function () { return d.app.getVersion(); }
    }).then(function (results) { report({event: 'deep-events', results: results}); });
  }, 200);
})();
""".replace("%(host)s", WEBAPP_HOST)


class HostilePages(BridgeCase):
    def unreadable_lines(self, app) -> list[str]:
        return [line for line in app.stderr().splitlines() if line.startswith("[bridge] unreadable call ")]

    def test_a_deep_call_from_a_foreign_frame_is_refused_and_the_program_runs_on(self):
        foreign = "https://xdorvexa.test/e2e/deep-frame"
        self.server.set_page(LOGIN_PATH, pages.page("service", pages.LOGIN, script=_AFTER_THE_FRAME,
                                                    body=f'<iframe src="{foreign}"></iframe>'))
        self.server.set_page("/e2e/deep-frame", pages.page("frame", pages.FRAME, script=_DEEP_FROM_A_FRAME))
        app = self.launch()
        sent = self.wait_report(page="frame", event="deep-sent", timeout=harness.START_TIMEOUT)
        self.assertTrue(sent["taken"], "the bridge took the event")
        reply = self.wait_report(page="frame", event="deep-reply", timeout=20)["reply"]
        self.assertEqual((reply["id"], reply["ok"]), (41, False))
        self.assertTrue(reply["error"].startswith(
            "the call does not parse: the JSON text nests deeper than 512 levels"), reply["error"])

        after = self.wait_report(page="service", event="after", timeout=20)
        self.assertEqual(after["result"], {"ok": True, "value": None})
        self.wait(lambda: [n for n in self.daemon.received() if n["summary"] == "after the deep call"], 10,
                  "the notification after the deep call", app)
        self.assertTrue(app.running())
        lines = self.unreadable_lines(app)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(
            '[bridge] unreadable call in window "main" from https://xdorvexa.test (in a frame): '
            "the call does not parse: the JSON text nests deeper than 512 levels"), lines[0])
        self.assertEqual(self.refusal_lines(app), [])

    def test_every_call_settles_and_a_lone_surrogate_goes_through(self):
        self.server.set_page(LOGIN_PATH, pages.page("service", pages.LOGIN, script=_SETTLING))
        app = self.launch()
        r = self.wait_report(page="service", event="settled", timeout=harness.START_TIMEOUT + 30)["results"]
        self.assertEqual(r["surrogate"], {"ok": True, "value": None})
        self.assertFalse(r["deep"]["ok"], r["deep"])
        self.assertTrue(r["deep"]["error"].startswith(
            "the call does not parse: the JSON text nests deeper than 512 levels"), r["deep"])
        self.assertEqual(r["large"], {"ok": False, "error": "the call is larger than 64 MiB"})
        for name, id_ in (("cutShort", 900001), ("notJson", 900002)):
            self.assertTrue(r[name]["ok"], r[name])
            self.assertEqual((r[name]["value"]["id"], r[name]["value"]["ok"]), (id_, False), r[name])
            self.assertTrue(r[name]["value"]["error"].startswith("the call does not parse: "), r[name])
        self.assertEqual(r["after"], {"ok": True, "value": True})
        # Raw in the text rather than escaped: it reads the same.
        self.assertEqual(r["rawSurrogate"]["value"], {"id": 900003, "ok": True, "value": None})

        notes = self.wait(lambda: {n["summary"]: n["body"] for n in self.daemon.received()}
                          if len(self.daemon.received()) >= 2 else None, 10, "the notifications with lone surrogates", app)
        self.assertEqual(notes, {"cut \ufffd": "\ufffdend", "raw \ufffd": "r"})
        self.assertEqual(len(self.unreadable_lines(app)), 4, app.stderr())
        self.assertTrue(app.running())

    def test_calls_after_document_open_are_answered(self):
        self.server.set_page(LOGIN_PATH, pages.page("service", pages.LOGIN, script=_REWRITTEN))
        app = self.launch()
        report = self.wait_report(page="service", event="rewritten", timeout=harness.START_TIMEOUT + 10)
        self.assertEqual(report["title"], "rewritten")
        self.assertTrue(report["same"], "the page's global and its interface live on")
        self.assertEqual(report["before"], {"ok": True, "value": True})
        self.assertEqual(report["result"], {"ok": True, "value": None})
        self.wait(lambda: [n for n in self.daemon.received() if n["summary"] == "rewritten"], 10,
                  "the notification of the rewritten document", app)

    def test_payloads_at_the_limit_go_round_the_event_bus_and_deeper_ones_are_refused(self):
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.session.launch(self.profile, extra_env={"DORVEXA_TEST_PAGE_SCRIPT": _DEEP_EVENTS_PROBE})
        self._apps.append(app)
        report = self.wait(lambda: self.server.reports_where(page="local", event="deep-events"),
                           harness.START_TIMEOUT + 6 * STEP, "the deep events of the error page", app)[-1]
        r = report["results"]
        self.assertEqual(r["deepest"], {"ok": True, "value": None})
        self.assertEqual(r["heard"], {"ok": True, "value": 510})
        self.assertFalse(r["tooDeep"]["ok"])
        self.assertTrue(r["tooDeep"]["error"].startswith(
            "the call does not parse: the JSON text nests deeper than 512 levels"), r["tooDeep"])
        self.assertEqual(r["after"], {"ok": True, "value": "0.1.8"})
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
