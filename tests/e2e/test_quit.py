"""Ends of the program other than the tray's "退出", through the real binary: logout, shutdown
and Ctrl+C (SIGTERM, SIGHUP, SIGINT) and the loss of the X display quit as the tray does (the
window state saved, exit code 0), and a move or resize is saved shortly after it happens, so
that even a kill loses at most a second."""

from __future__ import annotations

import json
import os
import signal
import time
import unittest

import harness
from e2e_case import E2ECase

IDENTIFIER = "com.kelmora.desktop"
# Within the screen and above the main window's minimum size (960 x 640).
MOVED = (60, 40, 1000, 700)


class QuitCase(E2ECase):
    def state_file(self):
        return self.profile.data / IDENTIFIER / "window-state.json"

    def saved_main(self) -> tuple[int, int, int, int] | None:
        try:
            main = json.loads(self.state_file().read_text())["windows"]["main"]
            return main["x"], main["y"], main["width"], main["height"]
        except (FileNotFoundError, ValueError, KeyError):
            return None

    def shown_and_moved(self):
        app = self.launch()
        self.wait_main_shown(app)
        self.x.move_resize(app.main().id, *MOVED)
        self.wait(lambda: (m := app.main()) and (m.x, m.y, m.width, m.height) == MOVED, 10,
                  "the main window moved and resized", app)
        return app

    def wait_exit(self, app, timeout: float = 15) -> int:
        self.wait(lambda: not app.running(), timeout, "the program to end", app)
        return app.proc.returncode


class Signals(QuitCase):
    def test_logout_shutdown_and_ctrl_c_quit_with_the_window_state_saved(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.profile = self.session.new_profile()
                app = self.shown_and_moved()
                os.kill(app.pid, sig)
                self.assertEqual(self.wait_exit(app), 0, app.describe())
                self.assertIn(f"[shell] {sig.name} received: quitting", app.stdout())
                self.assertEqual(self.saved_main(), MOVED)
                # As after the tray's quit, the next start is the first copy again.
                again = self.launch()
                self.wait_main_shown(again)
                self.assertEqual((again.main().x, again.main().y), MOVED[:2])
                again.stop()
                self.wait_exit(again)

    def test_a_move_is_saved_within_a_second_so_a_kill_loses_nothing_older(self):
        app = self.shown_and_moved()
        moved_at = time.monotonic()
        self.wait(lambda: self.saved_main() == MOVED, 5, "the move saved without a hide or a quit", app)
        self.assertLess(time.monotonic() - moved_at, 1.5)
        self.assertTrue(app.running())
        os.kill(app.pid, signal.SIGKILL)
        self.wait_exit(app)
        self.assertEqual(self.saved_main(), MOVED)


class DisplayLoss(QuitCase):
    """The session's X server goes away: this suite has a display of its own to lose."""

    def test_losing_the_display_quits_with_the_window_state_saved(self):
        app = self.shown_and_moved()
        xvfb = self.session._procs[0]
        xvfb.terminate()
        xvfb.wait(10)
        self.assertEqual(self.wait_exit(app), 0, app.describe())
        self.assertIn("[shell] the connection to the X display was lost: quitting", app.stdout())
        self.assertEqual(self.saved_main(), MOVED)

    def _diagnose(self, message, app):  # no display left to describe or photograph
        return message + "\n" + (app.stdout() + app.stderr() if app else "")


if __name__ == "__main__":
    unittest.main()
