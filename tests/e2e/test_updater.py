"""The self-updater through the real binary, against an update host on 127.0.0.1:47613 (the
test build's host), with packages signed by the real minisign tool and archives made by the
real zip tool:

- a portable copy in a writable folder asks, downloads, swaps its executable and the new
  version starts in its place (and is not turned away by the copy that is ending);
- a copy in a folder it cannot write takes the installer path, hands over to the installer
  and exits 0;
- a package whose signature does not check out is refused, and the program keeps running.

The update host's port is fixed in the build, and every other suite's program looks there at
start-up too. So the suite runs in a network namespace of its own (its loopback is private),
which is also a mount namespace for the read-only bind mount: run as root, it re-executes
itself under `unshare -mn`.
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
from e2e_case import E2ECase  # noqa: E402

UPDATE_HOST = ("127.0.0.1", 47613)
BASE_URL = f"http://{UPDATE_HOST[0]}:{UPDATE_HOST[1]}"
PORTABLE_MANIFEST = "/kelmoraAPP/portable-latest.json"
INSTALLER_MANIFEST = "/kelmoraAPP/latest.json"
PLATFORM_KEY = "linux-x86_64"
NEW_VERSION = "0.2.0"
SECRET_KEY = harness.FIXTURES / "update-key" / "test.key"
NAMESPACE_MARK = "DORVEXA_UPDATER_E2E_NAMESPACE"


# --- the update host -------------------------------------------------------------------------
class UpdateHost:
    """Serves fixed bodies by path; a path may carry a hook run once its body has been sent."""

    def __init__(self) -> None:
        self.routes: dict[str, bytes] = {}
        self.after: dict[str, callable] = {}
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
            self.requests.clear()

    def serve(self, path: str, body: bytes, after=None) -> None:
        with self._lock:
            self.routes[path] = body
            if after:
                self.after[path] = after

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


def zip_of(entries: dict[str, bytes], work: Path) -> bytes:
    folder = Path(tempfile.mkdtemp(prefix="package-", dir=work))
    for name, data in entries.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    subprocess.run(["zip", "-q", "-X", "package.zip", *entries], cwd=folder, check=True, timeout=30)
    return (folder / "package.zip").read_bytes()


def manifest(version: str, url: str, signature: str) -> bytes:
    return json.dumps({
        "version": version,
        "notes": "修复若干问题",
        "pub_date": "2026-12-01T00:00:00Z",
        "platforms": {PLATFORM_KEY: {"url": url, "signature": signature}},
    }, ensure_ascii=False).encode()


def copy_program(folder: Path) -> Path:
    """A copy of the program with its web extension beside it, as a release unpacks."""
    binary = Path(harness.binary_path())
    folder.mkdir(parents=True, exist_ok=True)
    exe = folder / binary.name
    shutil.copy2(binary, exe)
    for extension in (binary.parent / "dorvexa-web-extension",
                      binary.parent / "src" / "dorvexa-web-extension"):
        if extension.is_dir():
            shutil.copytree(extension, folder / "dorvexa-web-extension")
            break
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
        """The program's message dialog: its only modal window, titled "软件更新"."""
        for w in self.x.windows_of({pid or app.pid}):
            if w.mapped and "_NET_WM_STATE_MODAL" in w.states:
                self.assertEqual(w.title, "软件更新")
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
        url = f"{BASE_URL}/kelmoraAPP/dorvexa-setup-{NEW_VERSION}.sh"
        self.host.serve(url.removeprefix(BASE_URL), served_installer)
        self.host.serve(manifest_path, manifest(NEW_VERSION, url, signature_of(signed, self.work)))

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
    def test_portable_copy_updates_itself_and_the_new_version_starts(self):
        exe = copy_program(self.work / "portable")
        marker = self.work / "new-version-started.txt"
        # The new version records that it started, then goes on as the real program, so that
        # it also meets the single-instance lock of the copy it replaces.
        new_executable = (
            "#!/bin/sh\n"
            f"printf '%s\\n' \"$$ $*\" >> '{marker}'\n"
            f"exec '{harness.binary_path()}' \"$@\"\n").encode()
        package = zip_of({"readme.txt": b"Dorvexa 0.2.0\n", f"dorvexa-{NEW_VERSION}/{exe.name}": new_executable},
                         self.work)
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
        self.wait(lambda: sorted(p.name for p in exe.parent.iterdir()) == [exe.name, "dorvexa-web-extension"],
                  10, "the swap's files gone from the program's folder", app)

        # The new version is the one on the screen, not turned away by the one that ended.
        self.wait(lambda: any(w.title == "Dorvexa" and w.mapped for w in self.x.windows_of({new_pid})),
                  harness.START_TIMEOUT, "the new version's main window", app)
        self.wait(lambda: self.host.requests.count(PORTABLE_MANIFEST) >= 2, 20,
                  "the new version's own start-up check", app)
        time.sleep(1.0)  # a copy that handed over would be gone by now
        self.assertTrue(alive(new_pid), app.describe())
        self.assertIsNone(self.dialog_of(app, new_pid), "an up-to-date start-up check shows nothing")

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
        marker = self.work / "installer-ran.txt"
        installer = f"#!/bin/sh\ntouch '{marker}'\n".encode()
        self.installer_host(installer, installer)
        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1", **self.desktop_proxy_only()})
        self.wait(lambda: not app.running(), 60, "the program to end after the hand-over", app)
        self.assertEqual(app.proc.returncode, 0, app.describe())
        self.wait(marker.exists, 20, "the installer run", app)
        self.assertEqual(self.through_proxy(), ["GET", "GET"], "the manifest and the installer, through the proxy")

    # --- the installer path ----------------------------------------------------------------
    def test_copy_in_a_folder_it_cannot_write_hands_over_to_the_installer(self):
        exe = self.read_only_copy()
        marker = self.work / "installer-ran.txt"
        installer = f"#!/bin/sh\nprintf '%s\\n' \"$0\" \"$(pwd)\" > '{marker}'\n".encode()
        self.installer_host(installer, installer)

        app = self.launch_copy(exe, {"DORVEXA_AUTO_INSTALL": "1"})
        self.wait(lambda: not app.running(), 60, "the program to end after the hand-over", app)
        self.assertEqual(app.proc.returncode, 0, app.describe())
        out = app.stdout()
        self.assertIn(f"[updater] 检查完成：{harness.VERSION} → {NEW_VERSION}（min_version=None，强制=false）", out)
        self.assertIn("[updater] 下载完成，开始安装…", out)

        ran = self.wait(lambda: marker.exists() and marker.read_text().splitlines(), 20, "the installer run", app)
        program, folder = Path(ran[0]), Path(ran[1])
        self.assertEqual(program.parent, folder, "the installer runs in its own folder")
        self.assertEqual(folder.parent, self.profile.tmp, "that folder is a new one under the temporary folder")
        self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
        self.assertEqual(program.read_bytes(), installer)
        self.assertFalse(self.dialog_of(app))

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


def _in_private_namespaces() -> None:
    """Re-executes this file in a network and mount namespace of its own, with loopback up."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        _loopback_up()
        return
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        sys.exit("the updater suite needs root and unshare (a private loopback and mount namespace)")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    done = subprocess.run(["unshare", "-mn", "--", sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


if __name__ == "__main__":
    _in_private_namespaces()
    unittest.main()
