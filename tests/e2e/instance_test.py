"""Single instance between real processes of the probe on the GTK backend: a second start
hands over and ends with 0 before any setup runs in it; a killed first copy's socket is
recovered; a burst of starts leaves exactly one copy running."""

from __future__ import annotations

import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from instance_probe_session import START_TIMEOUT, ProbeCase, probe_path, wait_until  # noqa: E402


class SingleInstanceTest(ProbeCase, unittest.TestCase):
    def test_a_second_start_hands_over_its_arguments_and_working_folder_and_exits_0(self) -> None:
        first = self.start()
        first.wait_set_up()
        elsewhere = self.home.root / "elsewhere"
        elsewhere.mkdir()

        second = self.start("kelmora://open?id=7", "two words", "", cwd=elsewhere)
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.assertFalse(second.set_up(), "the second start ran its setup:\n" + second.describe())

        received = wait_until(first.second_instances, 10, "the hand-over in the first copy")
        self.assertEqual(received, [{"args": [probe_path(), "kelmora://open?id=7", "two words", ""],
                                     "cwd": str(elsewhere)}])
        self.assertTrue(first.running())
        self.assertEqual(oct(os.stat(self.home.runtime).st_mode & 0o777), "0o700")

    def test_the_socket_of_a_killed_first_copy_is_recovered(self) -> None:
        killed = self.start()
        killed.wait_set_up()
        killed.kill(signal.SIGKILL)
        self.assertTrue(self.home.socket.is_socket(), "the killed copy's socket should still lie there")

        after = self.start()
        after.wait_set_up()
        later = self.start("again")
        self.assertEqual(later.wait_exit(), 0, later.describe())
        received = wait_until(after.second_instances, 10, "the hand-over in the new first copy")
        self.assertEqual(received[0]["args"][1:], ["again"])

    def test_fifty_simultaneous_starts_leave_one_copy(self) -> None:
        gate = self.home.root / "gate"
        os.mkfifo(gate)
        # Held open for reading and writing, so that a start opening it late still finds its line.
        gate_fd = os.open(gate, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, gate_fd)
        starts = [self.start(str(i), gate=gate) for i in range(50)]
        # One line each: every waiting start goes at once.
        os.write(gate_fd, b"\n" * len(starts))

        def settled() -> bool:
            return sum(p.running() for p in starts) <= 1 and any(p.set_up() for p in starts)

        wait_until(settled, START_TIMEOUT * 2, "all but one start to end")
        running = [p for p in starts if p.running()]
        self.assertEqual(len(running), 1, "\n".join(p.describe() for p in starts if p.set_up()))
        first = running[0]
        for p in starts:
            if p is not first:
                self.assertEqual(p.proc.returncode, 0, p.describe())
                self.assertFalse(p.set_up(), p.describe())
        self.assertEqual([p for p in starts if p.set_up()], [first])
        received = wait_until(lambda: len(first.second_instances()) == 49 and first.second_instances(), 10,
                              "49 hand-overs")
        own = first.proc.args[-1]
        self.assertEqual(sorted(int(m["args"][-1]) for m in received),
                         sorted(i for i in range(50) if str(i) != own))

    def test_the_first_copy_ends_through_a_later_start(self) -> None:
        first = self.start()
        first.wait_set_up()
        self.assertEqual(self.start("--probe-quit").wait_exit(), 0)
        self.assertEqual(first.wait_exit(), 0, first.describe())
        # An orderly end leaves no socket behind, and the next start is a first copy again.
        self.assertFalse(self.home.socket.exists())
        again = self.start()
        again.wait_set_up()


class ProgramSecondStartTest(ProbeCase, unittest.TestCase):
    """The same hand-over through the program itself, with its own setup hook."""

    def setUp(self) -> None:
        super().setUp()
        self.binary = os.environ.get("DORVEXA_BINARY", "")
        if not self.binary:
            self.skipTest("DORVEXA_BINARY is not set")
        from x11 import Display
        self.x = Display(os.environ["DISPLAY"])

    def test_a_second_start_of_the_program_exits_0_without_a_window(self) -> None:
        first = self.start(program=self.binary)
        wait_until(lambda: self.x.windows_of({first.pid}) or not first.running(), START_TIMEOUT,
                   "the first copy's windows")
        self.assertTrue(first.running(), first.describe())

        second = self.start("kelmora://open", program=self.binary)
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.assertEqual(self.x.windows_of({second.pid}, titled_only=False), [])
        self.assertNotIn("[setup]", second.stdout() + second.stderr())
        self.assertTrue(first.running(), first.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
