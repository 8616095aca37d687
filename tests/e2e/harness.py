"""End-to-end harness: the real `dorvexa` binary on a private X display and session bus,
with a fresh home folder, against the local web application server behind a routing proxy.

    session = Session.start()          # Xvfb, dbus-daemon, server, proxy (one per suite)
    profile = session.new_profile()    # a temporary HOME with its XDG folders and a stand-in browser
    app = session.launch(profile)      # the program, stdout/stderr captured
    app.wait_main_shown()
    ...
    app.stop(); session.stop()

The binary comes from DORVEXA_BINARY (set by CTest) or the first argument after `--binary`.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

from route_proxy import RouteProxy
from webapp_server import WebAppServer
from x11 import Display, Window

HERE = Path(__file__).resolve().parent
SOURCE_DIR = HERE.parent.parent
FIXTURES = SOURCE_DIR / "tests" / "fixtures"

# The test build's settings (CMakePresets.json, preset "test").
WEBAPP_HOST = "app.dorvexa.test"
LOGIN_PATH = "/new-web/userlogin"
WELCOME_PATH = "/new-web/welcome/page"
LOGIN_URL = f"https://{WEBAPP_HOST}{LOGIN_PATH}"
STEP = float(os.environ.get("DORVEXA_E2E_STEP_MS", "1500")) / 1000.0
ERROR_COUNTDOWN = float(os.environ.get("DORVEXA_E2E_ERROR_COUNTDOWN", "3"))
VERSION = "0.1.8"
SPLASH_SIZE = (500, 384)
SCREEN = (1280, 800)

# Generous: two cores running other tests at the same time start WebKit slowly.
START_TIMEOUT = float(os.environ.get("DORVEXA_E2E_START_TIMEOUT", "30"))


def binary_path() -> str:
    path = os.environ.get("DORVEXA_BINARY", "")
    if not path:
        raise RuntimeError("set DORVEXA_BINARY to the dorvexa executable built with the test settings")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"DORVEXA_BINARY is not an executable: {path}")
    return path


def artifacts_dir() -> Path:
    path = Path(os.environ.get("DORVEXA_E2E_ARTIFACTS", Path(tempfile.gettempdir()) / "dorvexa-e2e-artifacts"))
    path.mkdir(parents=True, exist_ok=True)
    return path


class TimedOut(AssertionError):
    pass


def wait_until(predicate, timeout: float, what: str, interval: float = 0.05):
    """Polls `predicate` until it yields something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimedOut(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


@dataclass(frozen=True)
class ProcessEntry:
    pid: int
    name: str  # the kernel keeps 15 characters of it
    state: str
    ppid: int
    pgid: int


def running_processes() -> list[ProcessEntry]:
    """Every process of the machine, from /proc/<pid>/stat; one that ends while read is left out."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name, rest = stat.split(" (", 1)[1].rsplit(")", 1)
        fields = rest.split()
        found.append(ProcessEntry(int(entry), name, fields[0], int(fields[1]), int(fields[2])))
    return found


def descendants(root: int) -> list[ProcessEntry]:
    """Every process under `root`, not `root` itself."""
    children: dict[int, list[ProcessEntry]] = {}
    for process in running_processes():
        children.setdefault(process.ppid, []).append(process)
    found, todo = [], list(children.get(root, []))
    while todo:
        process = todo.pop()
        found.append(process)
        todo.extend(children.get(process.pid, []))
    return found


def _kill_group(proc: subprocess.Popen, grace: float = 3.0) -> None:
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(5)


# --- the user's home -------------------------------------------------------------------------
_BROWSER_SCRIPT = """#!/bin/sh
# Stand-in default browser: records what it was asked to open, one line per call.
printf '%s\\n' "$*" >> '{record}'
"""

_BROWSER_ENTRY = """[Desktop Entry]
Type=Application
Name=E2E stand-in browser
Exec={script} %u
Terminal=false
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;text/html;
NoDisplay=true
"""

_BROWSER_ID = "e2e-standin-browser.desktop"


@dataclass
class Profile:
    """A fresh HOME with XDG folders (runtime folder 0700) and a stand-in default browser
    registered for http, https and mailto. Restarting the program on the same profile keeps
    its data, as a user's restart does."""

    root: Path

    @property
    def home(self) -> Path:
        return self.root / "home"

    @property
    def config(self) -> Path:
        return self.home / ".config"

    @property
    def data(self) -> Path:
        return self.home / ".local" / "share"

    @property
    def cache(self) -> Path:
        return self.home / ".cache"

    @property
    def runtime(self) -> Path:
        return self.root / "runtime"

    @property
    def tmp(self) -> Path:
        return self.root / "tmp"

    @property
    def browser_record(self) -> Path:
        return self.root / "browser-opened.txt"

    @classmethod
    def create(cls, parent: Path) -> "Profile":
        profile = cls(Path(tempfile.mkdtemp(prefix="profile-", dir=parent)))
        for d in (profile.config, profile.data / "applications", profile.cache, profile.tmp):
            d.mkdir(parents=True, exist_ok=True)
        profile.runtime.mkdir(mode=0o700)
        os.chmod(profile.runtime, 0o700)
        script = profile.root / "standin-browser"
        script.write_text(_BROWSER_SCRIPT.format(record=profile.browser_record))
        script.chmod(0o755)
        (profile.data / "applications" / _BROWSER_ID).write_text(_BROWSER_ENTRY.format(script=script))
        (profile.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            f"x-scheme-handler/http={_BROWSER_ID}\n"
            f"x-scheme-handler/https={_BROWSER_ID}\n"
            f"x-scheme-handler/mailto={_BROWSER_ID}\n"
            f"text/html={_BROWSER_ID}\n")
        return profile

    def opened_in_browser(self) -> list[str]:
        try:
            return [line for line in self.browser_record.read_text().splitlines() if line]
        except FileNotFoundError:
            return []


# --- the desktop session ---------------------------------------------------------------------
class Session:
    """Xvfb on a free display, a session bus, the web application server and the proxy."""

    def __init__(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="dorvexa-e2e-"))
        self._procs: list[subprocess.Popen] = []
        self.display_name = ""
        self.bus_address = ""
        self.server: WebAppServer | None = None
        self.proxy: RouteProxy | None = None
        self.x: Display | None = None
        self._apps: list[App] = []

    @classmethod
    def start(cls, screen: tuple[int, int] = SCREEN) -> "Session":
        s = cls()
        try:
            s._start_xvfb(screen)
            s._start_bus()
            s.server = WebAppServer(str(FIXTURES / "tls" / "server.crt"), str(FIXTURES / "tls" / "server.key")).start()
            s.proxy = RouteProxy(s.server.https_port, s.server.http_port).start()
            s.x = Display(s.display_name)
        except BaseException:
            s.stop()
            raise
        return s

    def _start_xvfb(self, screen: tuple[int, int]) -> None:
        read_fd, write_fd = os.pipe()
        with open(self.root / "xvfb.log", "w") as log:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        self._procs.append(proc)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it named its display: " +
                                       (self.root / "xvfb.log").read_text())
                number += chunk
        self.display_name = ":" + number.decode().strip()

    def _start_bus(self) -> None:
        bus_dir = self.root / "bus"
        bus_dir.mkdir(mode=0o700)
        with open(self.root / "dbus.log", "w") as log:
            proc = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--print-address=1", f"--address=unix:path={bus_dir}/socket"],
                stdout=subprocess.PIPE, stderr=log, text=True, start_new_session=True,
                env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display_name})
        self._procs.append(proc)
        line = proc.stdout.readline().strip()  # type: ignore[union-attr]
        proc.stdout.close()  # type: ignore[union-attr]
        if not line:
            raise RuntimeError("dbus-daemon did not print its address")
        self.bus_address = line

    def new_profile(self) -> Profile:
        return Profile.create(self.root)

    def env_for(self, profile: Profile) -> dict[str, str]:
        assert self.proxy is not None
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(profile.home),
            "XDG_CONFIG_HOME": str(profile.config),
            "XDG_DATA_HOME": str(profile.data),
            "XDG_CACHE_HOME": str(profile.cache),
            "XDG_RUNTIME_DIR": str(profile.runtime),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "TMPDIR": str(profile.tmp),
            "DISPLAY": self.display_name,
            "GDK_BACKEND": "x11",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "https_proxy": self.proxy.url,
            "http_proxy": self.proxy.url,
            "no_proxy": "127.0.0.1,localhost",
            "LANG": "C.UTF-8",
            # Keep the session free of daemons that would outlive the program.
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "GSETTINGS_BACKEND": "memory",
        }
        for passthrough in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if passthrough in os.environ:
                env[passthrough] = os.environ[passthrough]
        return env

    def launch(self, profile: Profile, binary: str | None = None, extra_env: dict[str, str | None] | None = None,
               args: tuple[str, ...] = ()) -> "App":
        env = self.env_for(profile)
        env.update(extra_env or {})
        # A value of None takes the variable away.
        env = {name: value for name, value in env.items() if value is not None}
        app = App(self, profile, binary or binary_path(), env, args)
        self._apps.append(app)
        return app

    def stop(self) -> None:
        for app in self._apps:
            app.stop()
        if self.proxy:
            self.proxy.stop()
        if self.server:
            self.server.stop()
        for proc in reversed(self._procs):
            _kill_group(proc)
        shutil.rmtree(self.root, ignore_errors=True)


# --- the program -----------------------------------------------------------------------------
class App:
    def __init__(self, session: Session, profile: Profile, binary: str, env: dict[str, str],
                 args: tuple[str, ...] = ()):
        self.session = session
        self.profile = profile
        self.binary = binary
        n = len(list(profile.root.glob("stdout-*.txt")))
        self.stdout_path = profile.root / f"stdout-{n}.txt"
        self.stderr_path = profile.root / f"stderr-{n}.txt"
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([binary, *args], env=env, cwd=str(profile.home), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True)

    @property
    def pid(self) -> int:
        return self.proc.pid

    def running(self) -> bool:
        return self.proc.poll() is None

    def stop(self) -> None:
        _kill_group(self.proc)

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    # --- windows -----------------------------------------------------------------------------
    def windows(self) -> list[Window]:
        assert self.session.x is not None
        return self.session.x.windows_of({self.pid})

    def splash(self) -> Window | None:
        for w in self.windows():
            if (w.width, w.height) == SPLASH_SIZE:
                return w
        return None

    def main(self) -> Window | None:
        for w in self.windows():
            if w.title == "Dorvexa" and (w.width, w.height) != SPLASH_SIZE:
                return w
        return None

    def focused(self) -> int | None:
        assert self.session.x is not None
        return self.session.x.focused()

    def screen_state(self) -> dict:
        """Splash shown, main shown and which of them has the focus, in one look."""
        splash, main = self.splash(), self.main()
        focus = self.focused()
        return {
            "splash": bool(splash and splash.mapped),
            "main": bool(main and main.mapped),
            "focus": "main" if main and focus == main.id else "splash" if splash and focus == splash.id else focus,
        }

    def describe(self) -> str:
        lines = [f"pid {self.pid} running={self.running()} after {time.monotonic() - self.started:.1f} s"]
        try:
            for w in self.windows():
                lines.append(f"  window {w.id:#x} {w.title!r} {w.width}x{w.height}+{w.x}+{w.y} "
                             f"mapped={w.mapped} stack={w.stacking} states={','.join(w.states)}")
            lines.append(f"  focus {self.focused()}")
        except Exception as exc:  # noqa: BLE001 - a description must not fail
            lines.append(f"  (windows unreadable: {exc})")
        lines.append("  stdout: " + self.stdout()[-3000:].replace("\n", "\n          "))
        lines.append("  stderr: " + self.stderr()[-3000:].replace("\n", "\n          "))
        return "\n".join(lines)
