"""Runs the probe program (tests/e2e/instance_probe.cpp) on the display and session bus the
test was started under (`xvfb-run -a dbus-run-session -- ...`), each test with a fresh home:
HOME and the XDG folders in a temporary folder, the runtime folder private (0700).

The probe comes from DORVEXA_PROBE.
"""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from harness import wait_until

IDENTIFIER = "com.kelmora.desktop"
# Generous: WebKit starts slowly on two busy cores.
START_TIMEOUT = float(os.environ.get("DORVEXA_E2E_START_TIMEOUT", "30"))


def probe_path() -> str:
    path = os.environ.get("DORVEXA_PROBE", "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"DORVEXA_PROBE must name the built probe program, not {path!r}")
    return path


class Home:
    """A user's home for the probe; starting the probe again on it keeps its data."""

    def __init__(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="dorvexa-probe-"))
        self.runtime = self.root / "runtime"
        self.runtime.mkdir(mode=0o700)
        os.chmod(self.runtime, 0o700)
        for sub in ("home", "config", "data", "cache", "tmp", "work"):
            (self.root / sub).mkdir()

    @property
    def work(self) -> Path:
        return self.root / "work"

    @property
    def socket(self) -> Path:
        return self.runtime / f"{IDENTIFIER}.sock"

    @property
    def state_file(self) -> Path:
        return self.root / "data" / IDENTIFIER / "window-state.json"

    def env(self, windows: str | None) -> dict[str, str]:
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.root / "home"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.root / "tmp"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "LANG": "C.UTF-8",
            # Pages that want the network (the real program's) meet a closed local port.
            "http_proxy": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "no_proxy": "localhost,127.0.0.1",
        }
        for passed in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "GDK_SCALE"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        if windows is not None:
            env["DORVEXA_PROBE_WINDOWS"] = windows
        return env

    def remove(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)


class Probe:
    """One start of the probe, its output kept in files (a pipe could fill and stall it)."""

    _count = 0

    def __init__(self, home: Home, args: list[str], windows: str | None, cwd: Path | None,
                 gate: Path | None = None, program: str | None = None) -> None:
        Probe._count += 1
        self.home = home
        self.out_path = home.root / f"probe-{Probe._count}.out"
        self.err_path = home.root / f"probe-{Probe._count}.err"
        command = [program or probe_path(), *args]
        if gate is not None:
            # Every gated start waits for a line on the FIFO: the test lets them all go at once.
            command = ["sh", "-c", 'read _ < "$0"; exec "$@"', str(gate), *command]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(command, env=home.env(windows), cwd=str(cwd or home.work), stdout=out,
                                         stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)

    @property
    def pid(self) -> int:
        return self.proc.pid

    def stdout(self) -> str:
        return self.out_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.err_path.read_text(errors="replace")

    def lines(self, tag: str) -> list[str]:
        prefix = f"[probe] {tag}"
        return [line[len(prefix):].strip() for line in self.stdout().splitlines() if line.startswith(prefix)]

    def set_up(self) -> bool:
        return bool(self.lines("setup"))

    def second_instances(self) -> list[dict]:
        return [json.loads(line) for line in self.lines("second-instance")]

    def running(self) -> bool:
        return self.proc.poll() is None

    def wait_set_up(self, timeout: float = START_TIMEOUT) -> None:
        wait_until(lambda: self.set_up() or not self.running(), timeout, "the probe's setup")
        if not self.set_up():
            raise AssertionError(f"the probe ended with {self.proc.returncode} before its setup:\n{self.describe()}")

    def wait_exit(self, timeout: float = START_TIMEOUT) -> int:
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the probe did not end within {timeout} s:\n{self.describe()}") from None

    def kill(self, sig: int = signal.SIGKILL) -> None:
        if self.running():
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
        self.proc.wait(10)

    def describe(self) -> str:
        return f"stdout:\n{self.stdout()}\nstderr:\n{self.stderr()}"


class ProbeCase:
    """Mixed into a unittest.TestCase: a fresh home per test and every probe ended after it."""

    def setUp(self) -> None:  # noqa: N802 (unittest's name)
        probe_path()
        self.home = Home()
        self.probes: list[Probe] = []

    def tearDown(self) -> None:  # noqa: N802
        for probe in self.probes:
            probe.kill()
        self.home.remove()

    def start(self, *args: str, windows: str | None = None, cwd: Path | None = None, gate: Path | None = None,
              home: Home | None = None, program: str | None = None) -> Probe:
        """Starts the probe (or another program on the same home, such as the real one)."""
        probe = Probe(home or self.home, list(args), windows, cwd, gate, program)
        self.probes.append(probe)
        return probe
