"""Window state between real runs of the probe on the GTK backend, read off the X display: a
window that is not excluded gets back its size and position, an excluded one keeps its fixed
size, a window built hidden stays hidden, a position on no monitor is moved onto the screen,
and a corrupt file is ignored and replaced."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from instance_probe_session import Probe, ProbeCase, wait_until  # noqa: E402
from x11 import Display, Window  # noqa: E402

WINDOWS = "main:800x600:visible,splash:500x384:visible:fixed,late:400x300:hidden"
SCREEN = (1280, 800)


class WindowStateTest(ProbeCase, unittest.TestCase):
    def setUp(self) -> None:
        super().setUp()
        self.x = Display(os.environ["DISPLAY"])

    def window(self, probe: Probe, title: str) -> Window | None:
        found = [w for w in self.x.windows_of({probe.pid}) if w.title == title]
        return found[0] if found else None

    def mapped(self, probe: Probe, title: str) -> Window | None:
        w = self.window(probe, title)
        return w if w is not None and w.mapped else None

    def xdotool(self, *args: str) -> None:
        subprocess.run(["xdotool", *args], check=True, timeout=20)

    def quit(self, probe: Probe) -> None:
        self.assertEqual(self.start("--probe-quit").wait_exit(), 0)
        self.assertEqual(probe.wait_exit(), 0, probe.describe())

    def settle(self, probe: Probe) -> None:
        """Returns once the probe's main loop has handled a later start, so anything the
        setup set in motion has been sent to the display; then gives the display a moment."""
        self.assertEqual(self.start("--probe-ping").wait_exit(), 0)
        wait_until(lambda: any("--probe-ping" in m["args"] for m in probe.second_instances()), 10, "the ping")
        subprocess.run(["xdotool", "sleep", "0.3"], check=True)

    def saved(self) -> dict:
        return json.loads(self.home.state_file.read_text())["windows"]

    def test_size_and_position_survive_a_restart_and_exclusions_and_hidden_windows_hold(self) -> None:
        first = self.start(windows=WINDOWS)
        first.wait_set_up()
        main = wait_until(lambda: self.mapped(first, "main"), 10, "the main window mapped")
        splash = wait_until(lambda: self.mapped(first, "splash"), 10, "the splash mapped")
        self.assertIsNone(self.mapped(first, "late"))

        # What a user does: move and resize the main window, move the splash; the program
        # shows the window it built hidden.
        self.xdotool("windowmove", str(main.id), "200", "150")
        self.xdotool("windowsize", str(main.id), "700", "500")
        self.xdotool("windowmove", str(splash.id), "10", "10")
        self.assertEqual(self.start("--probe-show=late").wait_exit(), 0)
        wait_until(lambda: self.mapped(first, "late"), 10, "the late window shown")
        moved = wait_until(lambda: (w := self.mapped(first, "main")) and (w.x, w.y, w.width, w.height) ==
                           (200, 150, 700, 500) and w, 10, "the main window moved and resized")
        self.assertIsNotNone(moved)
        self.quit(first)

        saved = self.saved()
        self.assertEqual({k: saved["main"][k] for k in ("x", "y", "width", "height")},
                         {"x": 200, "y": 150, "width": 700, "height": 500})
        self.assertNotIn("splash", saved)
        self.assertTrue(saved["late"]["visible"])

        second = self.start(windows=WINDOWS)
        second.wait_set_up()
        main = wait_until(lambda: self.mapped(second, "main"), 10, "the main window mapped again")
        self.assertEqual((main.x, main.y, main.width, main.height), (200, 150, 700, 500))
        splash = wait_until(lambda: self.mapped(second, "splash"), 10, "the splash mapped again")
        self.assertEqual((splash.width, splash.height), (500, 384))
        self.assertNotEqual((splash.x, splash.y), (10, 10))
        # Saved as visible, built hidden: the restore does not show it.
        self.settle(second)
        self.assertIsNone(self.mapped(second, "late"))

    def test_a_position_on_no_monitor_is_moved_onto_the_screen(self) -> None:
        self.home.state_file.parent.mkdir(parents=True)
        self.home.state_file.write_text(json.dumps({
            "format": "dorvexa-window-state", "version": 1,
            "windows": {"main": {"x": 4000, "y": 3000, "width": 700, "height": 500}}}))
        probe = self.start(windows="main:800x600:visible")
        probe.wait_set_up()
        main = wait_until(lambda: self.mapped(probe, "main"), 10, "the main window mapped")
        self.assertEqual((main.x, main.y, main.width, main.height),
                         ((SCREEN[0] - 700) // 2, (SCREEN[1] - 500) // 2, 700, 500))

    def test_a_size_larger_than_the_monitor_is_clamped_to_its_work_area(self) -> None:
        self.home.state_file.parent.mkdir(parents=True)
        self.home.state_file.write_text(json.dumps({
            "format": "dorvexa-window-state", "version": 1,
            "windows": {"main": {"x": 0, "y": 0, "width": 99999, "height": 99999}}}))
        probe = self.start(windows="main:800x600:visible")
        probe.wait_set_up()
        main = wait_until(lambda: self.mapped(probe, "main"), 10, "the main window mapped")
        # Without a window manager or panels the work area is the whole screen.
        self.assertEqual((main.x, main.y, main.width, main.height), (0, 0, *SCREEN))

    def test_a_corrupt_file_is_ignored_and_replaced(self) -> None:
        self.home.state_file.parent.mkdir(parents=True)
        self.home.state_file.write_text('{"main": {"x": 4000, ')
        probe = self.start(windows="main:800x600:visible")
        probe.wait_set_up()
        main = wait_until(lambda: self.mapped(probe, "main"), 10, "the main window mapped")
        self.assertEqual((main.width, main.height), (800, 600))
        ignored = [line for line in probe.stderr().splitlines() if line.startswith("[window-state]")]
        self.assertEqual(len(ignored), 1, probe.stderr())
        self.quit(probe)
        self.assertEqual(self.saved()["main"]["width"], 800)

    def test_hiding_the_main_window_saves_it(self) -> None:
        probe = self.start(windows="main:800x600:visible")
        probe.wait_set_up()
        main = wait_until(lambda: self.mapped(probe, "main"), 10, "the main window mapped")
        self.xdotool("windowmove", str(main.id), "120", "90")
        wait_until(lambda: (w := self.mapped(probe, "main")) and (w.x, w.y) == (120, 90), 10, "the move")
        self.assertEqual(self.start("--probe-hide=main").wait_exit(), 0)
        wait_until(self.home.state_file.exists, 10, "the file written on hide")
        saved = self.saved()["main"]
        self.assertEqual((saved["x"], saved["y"], saved["visible"]), (120, 90, False))
        self.assertTrue(probe.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
