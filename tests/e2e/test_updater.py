"""The self-updater through the real binary, against an update host on 127.0.0.1:47613 (the
test build's host), with packages signed by the real minisign tool and archives made by the
real zip tool:

- a portable copy in a writable folder asks, downloads, swaps its executable and the new
  version starts in its place (and is not turned away by the copy that is ending);
- an installed copy (the program's .deb, made by CPack, installed by dpkg) takes the installer
  path: it installs a signed newer .deb through dpkg, waits for it and restarts into the
  installed file; a .deb that dpkg refuses is an installation failure, and the program runs on;
- a signed file that is no Debian package is never run, and a package whose signature does not
  check out is refused; the program keeps running.

The update host's port is fixed in the build, and every other suite's program looks there at
start-up too. So the suite runs in a network namespace of its own (its loopback is private),
which is also a mount namespace for the read-only bind mount and the private system that dpkg
installs into (system_root.py): run as root, it re-executes itself under `unshare -mn`.
"""

from __future__ import annotations

import base64
import fcntl
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
import pages  # noqa: E402
import system_root  # noqa: E402
from e2e_case import E2ECase  # noqa: E402

UPDATE_HOST = ("127.0.0.1", 47613)
BASE_URL = f"http://{UPDATE_HOST[0]}:{UPDATE_HOST[1]}"
PORTABLE_MANIFEST = "/kelmoraAPP/portable-latest.json"
INSTALLER_MANIFEST = "/kelmoraAPP/latest.json"
PLATFORM_KEY = "linux-x86_64"
NEW_VERSION = "0.2.0"
SECRET_KEY = harness.FIXTURES / "update-key" / "test.key"
NAMESPACE_MARK = "DORVEXA_UPDATER_E2E_NAMESPACE"
PACKAGE_CAP = 64 << 20  # DORVEXA_MAX_PACKAGE_BYTES of the test presets

# A page that reports its clicks and, four times a second, the slowest of its calls to the
# program since the last report: each call is answered on the program's event loop.
PROBE_SCRIPT = r"""
document.addEventListener("click", function () { __e2eReport("click"); });
var worst = 0;
function ping() {
  var d = window.__DORVEXA__, t0 = performance.now();
  function done() {
    worst = Math.max(worst, performance.now() - t0);
    setTimeout(ping, 20);
  }
  d.notification.isPermissionGranted().then(done, done);
}
addEventListener("load", function () {
  ping();
  setInterval(function () { __e2eReport("latency", {worst: worst}); worst = 0; }, 250);
});
"""


# --- the update host -------------------------------------------------------------------------
class UpdateHost:
    """Serves fixed bodies by path; a path may carry a hook run once its body has been sent."""

    def __init__(self) -> None:
        self.routes: dict[str, bytes] = {}
        self.after: dict[str, callable] = {}
        self.endless: set[str] = set()
        self.requests: list[str] = []
        self._lock = threading.Lock()
        host = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self) -> None:  # noqa: N802 - the server's name
                # A request passed on by a proxy names the whole address (absolute form).
                if self.path.startswith("http://"):
                    self.path = "/" + self.path.split("/", 3)[3]
                with host._lock:
                    host.requests.append(self.path)
                    body = host.routes.get(self.path)
                    hook = host.after.get(self.path)
                    endless = self.path in host.endless
                if endless:
                    self._send_without_end()
                    return
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                if hook:
                    hook()

            def _send_without_end(self) -> None:
                """No length, and bytes until the client goes away (or a gigabyte has gone)."""
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                piece = b"\0" * (1 << 20)
                try:
                    for _ in range(1024):
                        self.wfile.write(piece)
                except OSError:
                    pass
                self.close_connection = True

            def log_message(self, *args) -> None:
                pass

        self._server = ThreadingHTTPServer(UPDATE_HOST, Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def reset(self) -> None:
        with self._lock:
            self.routes.clear()
            self.after.clear()
            self.endless.clear()
            self.requests.clear()

    def serve(self, path: str, body: bytes, after=None) -> None:
        with self._lock:
            self.routes[path] = body
            if after:
                self.after[path] = after

    def serve_without_end(self, path: str) -> None:
        with self._lock:
            self.endless.add(path)

    def requested(self, path: str) -> bool:
        with self._lock:
            return path in self.requests

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()


# --- packages --------------------------------------------------------------------------------
def signature_of(data: bytes, work: Path) -> str:
    """The manifest's form of a signature: base64 of the .minisig file's text."""
    file = work / f"signed-{time.monotonic_ns()}"
    file.write_bytes(data)
    done = subprocess.run(["minisign", "-S", "-s", str(SECRET_KEY), "-m", str(file)],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"minisign -S failed: {done.stderr}")
    return base64.b64encode(Path(str(file) + ".minisig").read_bytes()).decode()


def zip_of(entries: dict[str, bytes], work: Path, executables: tuple[str, ...] = ()) -> bytes:
    folder = Path(tempfile.mkdtemp(prefix="package-", dir=work))
    for name, data in entries.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
        (folder / name).chmod(0o755 if name in executables else 0o644)
    subprocess.run(["zip", "-q", "-X", "package.zip", *entries], cwd=folder, check=True, timeout=30)
    return (folder / "package.zip").read_bytes()


def manifest(version: str, url: str, signature: str) -> bytes:
    return json.dumps({
        "version": version,
        "notes": "修复若干问题",
        "pub_date": "2026-12-01T00:00:00Z",
        "platforms": {PLATFORM_KEY: {"url": url, "signature": signature}},
    }, ensure_ascii=False).encode()


def copy_program(folder: Path, name: str | None = None) -> Path:
    """A copy of the program: the executable alone, which carries everything it needs."""
    binary = Path(harness.binary_path())
    folder.mkdir(parents=True, exist_ok=True)
    exe = folder / (name or binary.name)
    shutil.copy2(binary, exe)
    return exe


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def end_process(pid: int) -> None:
    for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + grace
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not alive(pid):
            return


class UpdaterCase(E2ECase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        try:
            cls.host = UpdateHost()
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls) -> None:
        cls.host.stop()
        super().tearDownClass()

    def setUp(self) -> None:
        super().setUp()
        self.host.reset()
        self.work = Path(tempfile.mkdtemp(prefix="updater-", dir=self.session.root))
        self._strays: list[int] = []

    def tearDown(self) -> None:
        for pid in self._strays:
            end_process(pid)
        super().tearDown()

    def launch_copy(self, exe: Path, extra_env: dict[str, str] | None = None):
        app = self.session.launch(self.profile, binary=str(exe), extra_env=extra_env)
        self._apps.append(app)
        return app

    def dialog_of(self, app, pid: int | None = None):
        """The program's update dialog: its window titled "软件更新" (modal to no window)."""
        for w in self.x.windows_of({pid or app.pid}):
            if w.mapped and w.title == "软件更新":
                self.assertNotIn("_NET_WM_STATE_MODAL", w.states)
                return w
        return None

    def accept_dialog(self, app) -> None:
        """Answers the update question with Return, which its default button "立即安装" takes."""
        dialog = self.wait(lambda: self.dialog_of(app), harness.START_TIMEOUT, "the update question", app)
        env = {"DISPLAY": self.session.display_name, "PATH": "/usr/bin:/bin"}

        def answered() -> bool:
            if self.dialog_of(app) is None:
                return True
            # The main window may take the focus as it appears; give it back each time.
            subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog.id), "key", "Return"],
                           env=env, capture_output=True, timeout=20)
            time.sleep(0.3)
            return self.dialog_of(app) is None

        self.wait(answered, 20, "the update question answered", app, interval=0.2)

    def installer_host(self, served_installer: bytes, signed: bytes, manifest_path: str = INSTALLER_MANIFEST):
        url = f"{BASE_URL}/kelmoraAPP/dorvexa_{NEW_VERSION}_amd64.deb"
        self.host.serve(url.removeprefix(BASE_URL), served_installer)
        self.host.serve(manifest_path, manifest(NEW_VERSION, url, signature_of(signed, self.work)))

    def private_system(self) -> system_root.PrivateSystem:
        system = system_root.PrivateSystem(self.work)
        self.addCleanup(system.close)
        return system

    def installed_copy(self, system: system_root.PrivateSystem) -> Path:
        """The program installed from its own .deb, as a user's system has it."""
        system.dpkg("-i", str(system_root.make_deb(self.work / "release")))
        exe = Path("/usr/bin/dorvexa")
        self.assertEqual(system.installed_version("dorvexa"), harness.VERSION)
        # Root may write /usr/bin, and a copy whose folder takes the write probe updates itself
        # (the portable path). A folder in the probe file's place makes the probe fail as it does
        # for every other user; dpkg, as root, still writes /usr/bin.
        (exe.parent / ".qv_write_probe").mkdir()
        return exe

    def main_window_of(self, pid: int):
        return next((w for w in self.x.windows_of({pid}) if w.title == "Dorvexa" and w.mapped), None)

    def read_only_copy(self) -> Path:
        folder = self.work / "installed"
        exe = copy_program(folder)
        subprocess.run(["mount", "--bind", str(folder), str(folder)], check=True, timeout=20)
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], timeout=20)
        subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], check=True, timeout=20)
        with self.assertRaises(OSError, msg="the program's folder should not be writable"):
            (folder / ".probe").write_text("1")
        return exe

    # --- the portable path -----------------------------------------------------------------
    def test_renamed_portable_copy_updates_itself_and_the_new_version_starts(self):
        exe = copy_program(self.work / "portable", f"Dorvexa-{harness.VERSION}")
        marker = self.work / "new-version-started.txt"
        # The new version records that it started, then goes on as the real program, so that
        # it also meets the single-instance lock of the copy it replaces.
        new_executable = (
            "#!/bin/sh\n"
            f"printf '%s\\n' \"$$ $*\" >> '{marker}'\n"
            f"exec '{harness.binary_path()}' \"$@\"\n").encode()
        new_entry = f"Dorvexa-{NEW_VERSION}/Dorvexa-{NEW_VERSION}"
        package = zip_of({"readme.txt": b"Dorvexa 0.2.0\n", new_entry: new_executable}, self.work, (new_entry,))
        package_path = f"/kelmoraAPP/dorvexa-{NEW_VERSION}-linux.zip"

        def up_to_date_from_now_on() -> None:
            # The new version checks at its own start too; it is the newest by then.
            self.host.serve(PORTABLE_MANIFEST, manifest(harness.VERSION, BASE_URL + package_path,
                                                        signature_of(package, self.work)))

        self.host.serve(package_path, package, after=up_to_date_from_now_on)
        self.host.serve(PORTABLE_MANIFEST, manifest(NEW_VERSION, BASE_URL + package_path,
                                                    signature_of(package, self.work)))

        app = self.launch_copy(exe)
        self.accept_dialog(app)
        self.wait(lambda: not app.running(), 30, "the old version to end after the hand-over", app)
        self.assertEqual(app.proc.returncode, 0, app.describe())
        self.assertIn("[updater] 便携版升级完成，即将重启…", app.stdout())

        started = self.wait(lambda: marker.exists() and marker.read_text().splitlines(), 30,
                            "the new version started by the swap script", app)
        self.assertEqual(len(started), 1, started)
        new_pid = int(started[0].split()[0])
        self._strays.append(new_pid)

        self.assertEqual(exe.read_bytes(), new_executable, "the new file should stand in the executable's place")
        self.assertTrue(os.access(exe, os.X_OK))
        self.wait(lambda: sorted(p.name for p in exe.parent.iterdir()) == [exe.name],
                  10, "the swap's files gone from the program's folder", app)

        # The new version is the one on the screen, not turned away by the one that ended.
        self.wait(lambda: any(w.title == "Dorvexa" and w.mapped for w in self.x.windows_of({new_pid})),
                  harness.START_TIMEOUT, "the new version's main window", app)
        self.wait(lambda: self.host.requests.count(PORTABLE_MANIFEST) >= 2, 20,
                  "the new version's own start-up check", app)
        time.sleep(1.0)  # a copy that handed over would be gone by now
        self.assertTrue(alive(new_pid), app.describe())
        self.assertIsNone(self.dialog_of(app, new_pid), "an up-to-date start-up check shows nothing")

    def test_an_endless_package_is_cut_off_at_the_cap_and_memory_stays_bounded(self):
        exe = copy_program(self.work / "portable")
        package_path = f"/kelmoraAPP/dorvexa-{NEW_VERSION}-linux.zip"
        self.host.serve_without_end(package_path)
        self.host.serve(PORTABLE_MANIFEST, manifest(NEW_VERSION, BASE_URL + package_path,
                                                    signature_of(b"whatever", self.work)))
        app = self.launch_copy(exe)
        self.accept_dialog(app)
        line = (f"[updater] 便携版更新失败: the response from {BASE_URL}{package_path} is larger than "
                f"the limit of {PACKAGE_CAP} bytes")
        self.wait(lambda: line in app.stdout(), 60, "the failure line", app)
        # The start-up check is silent: the portable path shows no failure dialog then.
        self.assertTrue(app.running(), app.describe())
        self.assertEqual(sorted(p.name for p in exe.parent.iterdir()), [exe.name])
        # The peak of the whole program, web processes aside: far below the gigabyte sent.
        with open(f"/proc/{app.pid}/status") as f:
            peak_kib = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        self.assertLess(peak_kib, 900 * 1024, f"peak resident size {peak_kib} KiB")

    # --- the update question -----------------------------------------------------------------
    def ask_with_notes(self, notes: str, version: str = NEW_VERSION):
        """A portable copy whose start-up check asks about a release with these notes, on a
        main window whose page reports its clicks and how long its calls to the program take."""
        exe = copy_program(self.work / "portable")
        self.server.set_page(harness.LOGIN_PATH, pages.page("probe", pages.LOGIN, script=PROBE_SCRIPT))
        body = json.loads(manifest(version, BASE_URL + "/kelmoraAPP/never-fetched.zip", "c2ln"))
        body["notes"] = notes
        self.host.serve(PORTABLE_MANIFEST, json.dumps(body, ensure_ascii=False).encode())
        app = self.launch_copy(exe)
        self.wait(lambda: app.screen_state()["main"], harness.START_TIMEOUT, "the main window shown", app)
        self.wait_report(page="probe", event="latency")
        dialog = self.wait(lambda: self.dialog_of(app), harness.START_TIMEOUT, "the update question", app)
        return app, dialog

    def test_the_main_window_takes_clicks_while_the_question_is_open(self):
        app, dialog = self.ask_with_notes("修复若干问题")
        main = app.main()
        spot = (main.x + 30, main.y + 30)
        inside = dialog.x <= spot[0] < dialog.x + dialog.width and dialog.y <= spot[1] < dialog.y + dialog.height
        self.assertFalse(inside, "the click lands on the main window, not on the dialog")
        self.x.click(*spot)
        self.wait_report(page="probe", event="click", timeout=10)
        self.assertIsNotNone(self.dialog_of(app), "the question is still open")

    def test_a_question_with_100000_characters_of_notes_fits_the_screen_and_the_program_answers(self):
        self.check_fits_and_answers(*self.ask_with_notes("很长的更新说明。" * 12500))

    def test_a_question_with_a_900_kb_version_fits_the_screen_and_the_program_answers(self):
        # The longest version a manifest can carry under its 1 MiB cap.
        app, dialog = self.ask_with_notes("修复若干问题", version=NEW_VERSION + "+" + "b" * (900 * 1024))
        self.check_fits_and_answers(app, dialog)
        self.assertIn("…（已截断）", app.stdout(), "the log line marks the cut too")
        self.assertLess(len(app.stdout()), 10000)

    def check_fits_and_answers(self, app, dialog) -> None:
        screen_w, screen_h = self.x.screen_size()
        self.assertGreaterEqual(dialog.x, 0)
        self.assertGreaterEqual(dialog.y, 0)
        self.assertLessEqual(dialog.x + dialog.width, screen_w)
        self.assertLessEqual(dialog.y + dialog.height, screen_h, "the buttons stay on the screen")
        # The page's calls went on while the dialog was laid out and shown: the slowest one since
        # the page loaded, a second after the dialog came up.
        time.sleep(1.0)
        worst = max(r["worst"] for r in self.server.reports_where(page="probe", event="latency"))
        print(f"slowest call of the page while the question came up: {worst:.0f} ms", file=sys.stderr)
        self.assertLess(worst, 1000, "the event loop answered the page within a generous bound")

    # --- the desktop's proxy ---------------------------------------------------------------
    def desktop_proxy_only(self) -> dict[str, str | None]:
        """A proxy set only in the desktop's settings (GNOME's, in a keyfile) and none in the
        environment. The proxy passes requests for the update host on to it."""
        port = int(self.proxy.url.rsplit(":", 1)[1])
        settings = self.profile.config / "glib-2.0" / "settings"
        settings.mkdir(parents=True, exist_ok=True)
        (settings / "keyfile").write_text(
            "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
            f"[system/proxy/http]\nhost='127.0.0.1'\nport={port}\n\n"
            f"[system/proxy/https]\nhost='127.0.0.1'\nport={port}\n")
        self.proxy.forwards[UPDATE_HOST] = UPDATE_HOST[1]
        return {"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME",
                "http_proxy": None, "https_proxy": None, "no_proxy": None}

    def through_proxy(self) -> list[str]:
        with self.proxy._lock:
            return [c.method for c in self.proxy.connects if (c.host, c.port) == UPDATE_HOST]

    def test_the_update_check_goes_through_a_proxy_set_only_in_the_desktop_settings(self):
        exe = copy_program(self.work / "portable")
        self.host.serve(PORTABLE_MANIFEST, manifest(harness.VERSION, BASE_URL + "/unused.zip", "unused"))
        app = self.launch_copy(exe, self.desktop_proxy_only())
        # The web view honours the setting: the login page loads through the proxy.
        self.wait_main_shown(app)
        self.assertIn(harness.WEBAPP_HOST, self.proxy.hosts_asked())
        # And so does the updater.
        self.wait(lambda: "[updater] 便携版检查：" in app.stdout(), harness.START_TIMEOUT, "the start-up check", app)
        self.assertIn(f"[updater] 便携版检查：{harness.VERSION} → {harness.VERSION}（min_version=None，强制=false）",
                      app.stdout())
        self.assertEqual(self.through_proxy(), ["GET"], "the manifest was fetched through the proxy")
        self.assertTrue(self.host.requested(PORTABLE_MANIFEST))

    def test_the_installer_path_downloads_through_the_desktops_proxy(self):
        exe = self.read_only_copy()
        # Any signed file will do: what is asked here is the road the two requests take.
        package = b"not a Debian package"
        self.installer_host(package, package)
        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1", **self.desktop_proxy_only()})
        self.wait(lambda: "[updater] 升级失败: " in app.stdout(), harness.START_TIMEOUT, "the failure line", app)
        self.assertIn("[updater] 升级失败: the update package is not a Debian package (.deb)", app.stdout())
        self.assertEqual(self.through_proxy(), ["GET", "GET"], "the manifest and the package, through the proxy")

    # --- the installer path ----------------------------------------------------------------
    def test_installed_copy_installs_a_signed_newer_deb_and_restarts_into_it(self):
        system = self.private_system()
        exe = self.installed_copy(system)
        newer = system_root.make_deb(self.work / "newer", NEW_VERSION)
        package, package_path = newer.read_bytes(), f"/kelmoraAPP/{newer.name}"
        signature = signature_of(package, self.work)

        def up_to_date_from_now_on() -> None:
            # The restarted program checks at its start too; the package's program is the
            # build under test, which still calls itself 0.1.8.
            self.host.serve(INSTALLER_MANIFEST, manifest(harness.VERSION, BASE_URL + package_path, signature))

        self.host.serve(package_path, package, after=up_to_date_from_now_on)
        self.host.serve(INSTALLER_MANIFEST, manifest(NEW_VERSION, BASE_URL + package_path, signature))

        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1"})
        first_file = self.wait(lambda: app.running() and os.stat(f"/proc/{app.pid}/exe").st_ino, 20,
                               "the installed copy running", app)
        self.wait(lambda: "[updater] 安装完成，即将重启…" in app.stdout(), 120, "the installation", app)
        out = app.stdout()
        self.assertIn(f"[updater] 检查完成：{harness.VERSION} → {NEW_VERSION}（min_version=None，强制=false）", out)
        self.assertIn("[updater] 下载完成，开始安装…", out)
        self.assertEqual(system.installed_version("dorvexa"), NEW_VERSION, "dpkg installed the new package")

        # The same process goes on as the file dpkg put in place.
        installed_file = exe.stat().st_ino
        self.assertNotEqual(installed_file, first_file)
        self.wait(lambda: os.stat(f"/proc/{app.pid}/exe").st_ino == installed_file, 30,
                  "the restart into the installed file", app)
        self.assertEqual(os.readlink(f"/proc/{app.pid}/exe"), str(exe))
        self.wait(lambda: self.host.requests.count(INSTALLER_MANIFEST) >= 2, harness.START_TIMEOUT,
                  "the restarted program's own start-up check", app)
        self.wait(lambda: self.main_window_of(app.pid), harness.START_TIMEOUT, "the restarted main window", app)
        self.assertTrue(app.running(), app.describe())
        self.assertIsNone(self.dialog_of(app), "an up-to-date start-up check shows nothing")
        self.assertEqual([p.name for p in self.profile.tmp.iterdir() if p.name.startswith("dorvexa-update-")], [],
                         "the download folder is removed")

    def test_a_deb_that_dpkg_refuses_is_an_installation_failure_and_the_program_runs_on(self):
        system = self.private_system()
        exe = self.installed_copy(system)
        root = self.work / "broken"
        (root / "DEBIAN").mkdir(parents=True)
        (root / "DEBIAN" / "control").write_text(
            "Package: dorvexa-broken-update\nVersion: 0.2.0\nArchitecture: all\n"
            "Maintainer: Tests <tests@dorvexa.test>\nDepends: dorvexa-package-nobody-has\n"
            "Description: an update whose dependency no system has\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(self.work / "broken.deb")],
                       check=True, capture_output=True, timeout=60)
        broken = (self.work / "broken.deb").read_bytes()
        self.installer_host(broken, broken)

        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1"})
        self.wait(lambda: "[updater] 升级失败: " in app.stdout(), 120, "the failure line", app)
        line = next(l for l in app.stdout().splitlines() if l.startswith("[updater] 升级失败: "))
        self.assertTrue(line.startswith("[updater] 升级失败: dpkg -i failed (exit 1): "), line)
        self.assertIn("dorvexa-package-nobody-has", line)
        self.wait(lambda: self.dialog_of(app), 20, "the failure dialog", app)
        self.assertTrue(app.running(), app.describe())
        self.assertNotIn("[updater] 安装完成，即将重启…", app.stdout())
        self.assertEqual(system.installed_version("dorvexa"), harness.VERSION)
        self.assertEqual([p.name for p in self.profile.tmp.iterdir() if p.name.startswith("dorvexa-update-")], [])

    def test_a_signed_file_that_is_no_debian_package_is_never_run(self):
        exe = self.read_only_copy()
        marker = self.work / "installer-ran.txt"
        installer = f"#!/bin/sh\ntouch '{marker}'\n".encode()
        self.installer_host(installer, installer)

        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1"})
        self.wait(lambda: "[updater] 升级失败: " in app.stdout(), harness.START_TIMEOUT, "the failure line", app)
        self.assertIn("[updater] 升级失败: the update package is not a Debian package (.deb)", app.stdout())
        self.wait(lambda: self.dialog_of(app), 20, "the failure dialog", app)
        self.assertTrue(app.running(), app.describe())
        self.assertFalse(marker.exists(), "a signed file is never started as a program")
        self.assertEqual([p for p in self.profile.tmp.iterdir() if p.is_dir()], [], "nor written anywhere")

    def test_an_endless_installer_download_fails_with_the_line_and_the_dialog(self):
        exe = self.read_only_copy()
        url = f"{BASE_URL}/kelmoraAPP/dorvexa-setup-{NEW_VERSION}.sh"
        self.host.serve_without_end(url.removeprefix(BASE_URL))
        self.host.serve(INSTALLER_MANIFEST, manifest(NEW_VERSION, url, signature_of(b"whatever", self.work)))
        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1"})
        line = f"[updater] 升级失败: the response from {url} is larger than the limit of {PACKAGE_CAP} bytes"
        self.wait(lambda: line in app.stdout(), 60, "the failure line", app)
        self.wait(lambda: self.dialog_of(app), 20, "the failure dialog", app)
        self.assertTrue(app.running(), app.describe())
        self.assertEqual([p for p in self.profile.tmp.iterdir() if p.is_dir()], [], "nothing written")

    def test_package_whose_signature_does_not_check_out_is_refused(self):
        exe = self.read_only_copy()
        marker = self.work / "installer-ran.txt"
        installer = f"#!/bin/sh\ntouch '{marker}'\n".encode()
        other_manifest = "/mirror/latest.json"  # through the endpoint override
        self.installer_host(installer, installer + b"# tampered\n", other_manifest)

        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1",
                                     "DORVEXA_UPDATE_ENDPOINT": BASE_URL + other_manifest})
        self.wait(lambda: "[updater] 升级失败: " in app.stdout(), harness.START_TIMEOUT, "the failure line", app)
        self.wait(lambda: self.dialog_of(app), 20, "the failure dialog", app)
        self.assertTrue(self.host.requested(other_manifest))
        self.assertFalse(self.host.requested(INSTALLER_MANIFEST), "the override replaces the built-in endpoint")
        self.assertTrue(app.running(), app.describe())
        self.assertFalse(marker.exists(), "a refused installer is never started")
        self.assertEqual([p for p in self.profile.tmp.iterdir() if p.is_dir()], [],
                         "nor written anywhere")


def _loopback_up() -> None:
    """Brings up the new network namespace's loopback (it starts down)."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh", b"lo", flags | iff_up))


if __name__ == "__main__":
    # A network namespace too: the update host's port is fixed in the build.
    if system_root.reexec_in_namespaces(NAMESPACE_MARK, "-mn", "updater"):
        _loopback_up()
    unittest.main()
