"""The test case every end-to-end suite builds on: one desktop session per suite, a fresh home
per test, one program instance at a time, and waits that explain themselves when they fail
(what the screen showed, a screenshot, the program's output)."""

from __future__ import annotations

import json
import re
import sqlite3
import time
import unittest
from pathlib import Path

import harness
import pages
from harness import App, Profile, Session, TimedOut, wait_until


class E2ECase(unittest.TestCase):
    session: Session

    @classmethod
    def setUpClass(cls) -> None:
        harness.binary_path()  # fail early and clearly without a binary
        cls.session = Session.start()
        cls.session.server.default_page = pages.default_pages

    @classmethod
    def tearDownClass(cls) -> None:
        cls.session.stop()

    def setUp(self) -> None:
        self.server = self.session.server
        self.proxy = self.session.proxy
        self.x = self.session.x
        self.server.reset()
        self.proxy.reset()
        self.profile = self.session.new_profile()
        self._apps: list[App] = []

    def tearDown(self) -> None:
        for app in self._apps:
            app.stop()
        self.server.release_stalled()

    # --- the program -------------------------------------------------------------------------
    def stop_all(self) -> None:
        for app in self._apps:
            app.stop()

    def launch(self, profile: Profile | None = None) -> App:
        for app in self._apps:
            self.assertFalse(app.running(), "one program instance at a time")
        app = self.session.launch(profile or self.profile)
        self._apps.append(app)
        return app

    def wait(self, predicate, timeout: float, what: str, app: App | None = None, interval: float = 0.05):
        try:
            return wait_until(predicate, timeout, what, interval)
        except TimedOut as exc:
            raise AssertionError(self._diagnose(str(exc), app)) from None

    def _diagnose(self, message: str, app: App | None) -> str:
        app = app or (self._apps[-1] if self._apps else None)
        shot = harness.artifacts_dir() / f"{self.id()}-{time.strftime('%H%M%S')}.png"
        self.x.screenshot(str(shot))
        lines = [message, f"screenshot: {shot}"]
        if app is not None:
            lines.append(app.describe())
        lines.append("requests: " + ", ".join(f"{r.host}{r.path}{'?' + r.query if r.query else ''}[{r.behaviour}]"
                                              for r in self.server.requests))
        lines.append("reports: " + ", ".join(f"{r['page']}:{r['event']}" for r in self.server.reports))
        return "\n".join(lines)

    # --- what the user sees ------------------------------------------------------------------
    def wait_main_shown(self, app: App, timeout: float = harness.START_TIMEOUT) -> None:
        """The main window is mapped, the splash is not, and the main window has the focus."""
        self.wait(lambda: app.screen_state() == {"splash": False, "main": True, "focus": "main"}, timeout,
                  "the main window shown and focused, the splash hidden", app)

    def wait_splash_shown(self, app: App, timeout: float = harness.START_TIMEOUT) -> None:
        self.wait(lambda: app.screen_state()["splash"], timeout, "the splash shown", app)

    def main_pixel(self, app: App) -> tuple[int, int, int] | None:
        main = app.main()
        if main is None or not main.mapped:
            return None
        # Near the corner, away from the error page's white card in the middle.
        return self.x.pixel(main.x + 12, main.y + 12)

    @staticmethod
    def near(actual, expected, tolerance: int = 12) -> bool:
        return actual is not None and all(abs(a - e) <= tolerance for a, e in zip(actual, expected))

    @staticmethod
    def looks_like_error_page(rgb) -> bool:
        # The error page's background is a dark blue gradient (#232C6B to #141A45).
        if rgb is None:
            return False
        r, g, b = rgb
        return b >= 60 and b > r + 30 and b > g + 30 and r < 70 and g < 80

    def wait_main_colour(self, app: App, colour: tuple[int, int, int], what: str, timeout: float = 10) -> None:
        """The main window shows a page of that colour (painting may follow the load a while)."""
        self.wait(lambda: self.near(self.main_pixel(app), colour), timeout,
                  f"{what} (main window colour {colour})", app)

    def wait_error_page(self, app: App, timeout: float = 10) -> None:
        self.wait(lambda: self.looks_like_error_page(self.main_pixel(app)), timeout,
                  "the error page in the main window", app)

    # --- what the server saw -----------------------------------------------------------------
    def login_requests(self) -> list:
        return self.server.requests_for(harness.LOGIN_PATH, harness.WEBAPP_HOST)

    def wait_report(self, timeout: float = 20, what: str = "", **match):
        return self.wait(lambda: self.server.reports_where(**match), timeout,
                         what or f"a page report {match}")[-1]

    # --- the engine's local storage on disk --------------------------------------------------
    def wait_local_storage_on_disk(self, profile: Profile, key: str, predicate, timeout: float = 15.0) -> None:
        """Waits until the engine has written `key` to its local-storage database under the
        profile with a value that `predicate` accepts, so that a stop loses nothing."""

        def on_disk():
            for db in profile.home.rglob("*localstorage*"):
                # The engine's own SQLite files: "<origin>.localstorage" or "localstorage.sqlite3".
                if not (db.name.endswith(".localstorage") or db.name.endswith(".sqlite3")):
                    continue
                try:
                    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=0.5)
                    try:
                        rows = con.execute("SELECT key, value FROM ItemTable WHERE key = ?", (key,)).fetchall()
                    finally:
                        con.close()
                except sqlite3.Error:
                    continue
                for _, value in rows:
                    text = value.decode("utf-16-le") if isinstance(value, bytes) else str(value)
                    if predicate(text):
                        return True
            return False

        self.wait(on_disk, timeout, f"local storage key {key!r} written to disk")


def mirror_of(report) -> dict | None:
    """The session-storage mirror that a page report saw in local storage, parsed."""
    raw = (report["ls"] or {}).get("__qvSessionMirror")
    if not isinstance(raw, str):
        return None
    try:
        value = json.loads(raw)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def user_agent_version(ua: str) -> str | None:
    m = re.search(r"Kelmora-Desktop/(\S+)$", ua)
    return m.group(1) if m else None
