"""The program on the desktop, through the real binary: the tray as a StatusNotifierItem (the
test plays the tray host's watcher and calls the item) and as an XEmbed icon under trayer,
notifications to a daemon the test plays, the first-run actions, the URL scheme opened with
xdg-open, deep links given to the program and a second start."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from desktop_bus import BusClient, NotificationDaemon, StatusNotifierWatcher  # noqa: E402
from e2e_case import E2ECase  # noqa: E402
from gi.repository import GLib  # noqa: E402
from harness import LOGIN_PATH  # noqa: E402
from webapp_server import OK, STALL  # noqa: E402

ITEM_PATH = "/StatusNotifierItem"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
ENTRY_NAME = "com.kelmora.desktop.desktop"

# The menu in display order: (dbusmenu id, entry kind, label).
MENU = [
    (1, "item", "显示主窗口"),
    (2, "separator", None),
    (3, "check", "开机自动启动"),
    (4, "item", "创建桌面快捷方式"),
    (5, "separator", None),
    (6, "item", "检查更新"),
    (7, "separator", None),
    (8, "item", "退出"),
]
SHOW_ID, AUTOSTART_ID, SHORTCUT_ID, QUIT_ID = 1, 3, 4, 8


def exec_of(path: str) -> str:
    """A path as an Exec line holds it: bare unless it has a reserved character."""
    if re.search(r"[\s\"'\\><~|&;$*?#()`]", path):
        return '"' + re.sub(r'(["`$\\])', r"\\\1", path).replace("\\", "\\\\") + '"'
    return path


class DesktopCase(E2ECase):
    def setUp(self) -> None:
        super().setUp()
        self._players = []
        self._procs: list[subprocess.Popen] = []
        self.bus = BusClient(self.session.bus_address)

    def tearDown(self) -> None:
        super().tearDown()
        for player in self._players:
            player.stop()
        for proc in self._procs:
            if proc.poll() is None:
                os.killpg(proc.pid, 15)
                proc.wait(5)
        self.bus.close()

    def play(self, player):
        self._players.append(player.start())
        return player

    # --- the program -------------------------------------------------------------------------
    def launch_with(self, *args: str, profile=None):
        app = self.session.launch(profile or self.profile, args=tuple(args))
        self._apps.append(app)
        return app

    def autostart_entry(self) -> Path:
        return self.profile.config / "autostart" / ENTRY_NAME

    def desktop_launcher(self) -> Path:
        return self.profile.home / "Desktop" / "Dorvexa.desktop"

    def marker(self) -> Path:
        return self.profile.data / "com.kelmora.desktop" / "first-run-done"

    def wait_exit(self, app, timeout: float = 15) -> int:
        try:
            return app.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end:\n" + app.describe()) from None

    def hide_main(self, app) -> None:
        """Shown first (the login page loaded), then closed to the tray by its close button."""
        self.wait_main_shown(app)
        self.x.request_close(app.main().id)
        self.wait(lambda: not app.screen_state()["main"], 10, "the main window hidden", app)

    def assert_only_the_splash_until_the_reload(self, app) -> None:
        """While the first login request is still waiting, the splash alone is on the screen."""
        deadline = time.monotonic() + harness.START_TIMEOUT
        while len(self.login_requests()) < 2:
            self.assertLess(time.monotonic(), deadline, "the watchdog never reloaded")
            state = app.screen_state()
            self.assertTrue(state["splash"] and not state["main"],
                            f"the main window came up before any page had loaded: {state}\n{app.describe()}")
            time.sleep(0.05)
        self.assertTrue(app.running())

    def main_shown_and_focused(self, app) -> bool:
        main = app.main()
        return bool(main and main.mapped and app.focused() == main.id)

    def popups(self, app) -> list:
        """Mapped windows of the program other than its two titled ones: an open menu."""
        assert self.x is not None
        return [w for w in self.x.windows_of({app.pid}, titled_only=False)
                if w.mapped and w.title not in ("Dorvexa",) and w.width > 1 and w.height > 1]

    def env(self) -> dict[str, str]:
        return self.session.env_for(self.profile)


# --- the tray as a StatusNotifierItem --------------------------------------------------------------
class TrayOverStatusNotifier(DesktopCase):
    def setUp(self) -> None:
        super().setUp()
        self.watcher = self.play(StatusNotifierWatcher(self.session.bus_address))

    def item_of(self, app) -> str:
        items = self.wait(self.watcher.items, harness.START_TIMEOUT, "the item registered with the watcher", app)
        self.assertEqual(len(items), 1, items)
        sender, service = items[0]
        self.assertRegex(service, rf"^org\.kde\.StatusNotifierItem-{app.pid}-\d+$")
        return service

    def layout(self, service: str):
        revision, root = self.bus.call(service, "/MenuBar", MENU_IFACE, "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return root

    def mark(self, service: str) -> int:
        (state,) = self.bus.call(service, "/MenuBar", MENU_IFACE, "GetProperty",
                                 GLib.Variant("(is)", (AUTOSTART_ID, "toggle-state")), "(v)")
        return state

    def click(self, service: str, item_id: int) -> None:
        self.bus.call(service, "/MenuBar", MENU_IFACE, "Event",
                      GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))

    def test_the_item_carries_the_icon_the_tooltip_and_the_menu_in_display_order(self):
        app = self.launch()
        service = self.item_of(app)
        prop = lambda name: self.bus.get_property(service, ITEM_PATH, ITEM_IFACE, name)  # noqa: E731
        self.assertEqual(prop("ToolTip")[2], "Dorvexa")
        self.assertEqual(prop("Status"), "Active")
        self.assertFalse(prop("ItemIsMenu"), "a left click must reach the program, not open the menu")
        self.assertEqual(prop("Menu"), "/MenuBar")
        pixmaps = prop("IconPixmap")
        # Every size, so that each panel and scale picks a sharp one.
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(s, s) for s in (16, 24, 32, 48, 64, 128, 256)])
        for width, height, argb in pixmaps:
            self.assertEqual(len(argb), width * height * 4)
            # ARGB32 big-endian: the first byte of each pixel is its alpha; the icon has
            # transparent corners (the smallest sizes' edges are smoothed) and an opaque middle.
            self.assertLessEqual(argb[0], 8, f"top-left pixel's alpha at {width}")
            centre = ((height // 2) * width + width // 2) * 4
            self.assertEqual(argb[centre], 255, f"centre pixel's alpha at {width}")

        root = self.layout(service)
        self.assertEqual(root[0], 0)
        self.assertEqual(root[1].get("children-display"), "submenu")
        children = root[2]
        self.assertEqual([c[0] for c in children], [m[0] for m in MENU])
        for (item_id, props, _), (_, kind, label) in zip(children, MENU):
            if kind == "separator":
                self.assertEqual(props.get("type"), "separator", item_id)
                continue
            self.assertEqual(props.get("label"), label, item_id)
            self.assertTrue(props.get("enabled", True), item_id)
            self.assertEqual(props.get("toggle-type", ""), "checkmark" if kind == "check" else "", item_id)
        # The first run has just turned start at logon on, and the mark says so.
        self.wait(lambda: self.autostart_entry().exists(), 10, "the logon entry of the first run", app)
        self.wait(lambda: self.mark(service) == 1, 10, "the mark on", app)

    def test_show_while_the_login_page_loads_keeps_the_splash_and_not_a_blank_main_window(self):
        self.server.set_behaviour(LOGIN_PATH, STALL, OK)
        app = self.launch()
        service = self.item_of(app)
        self.wait(lambda: self.login_requests(), harness.START_TIMEOUT, "the login page requested", app)
        self.click(service, SHOW_ID)
        self.bus.call(service, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (10, 10)))
        self.assert_only_the_splash_until_the_reload(app)
        self.wait_main_shown(app, timeout=3 * harness.STEP)

    def test_activate_brings_the_hidden_main_window_forward_without_a_menu(self):
        app = self.launch()
        service = self.item_of(app)
        self.hide_main(app)
        self.bus.call(service, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (10, 10)))
        self.wait(lambda: self.main_shown_and_focused(app), 10, "the main window shown and focused", app)
        self.assertEqual(self.popups(app), [], "a left click opened a menu")

    def test_start_at_logon_toggles_twice_and_the_mark_follows(self):
        app = self.launch()
        service = self.item_of(app)
        self.wait(lambda: self.autostart_entry().exists() and self.mark(service) == 1, 10,
                  "start at logon on after the first run", app)
        entry = self.autostart_entry().read_text()
        self.assertIn(f"\nExec={exec_of(os.path.realpath(app.binary))}\n", entry)

        self.click(service, AUTOSTART_ID)
        self.wait(lambda: not self.autostart_entry().exists() and self.mark(service) == 0, 10,
                  "the logon entry gone and the mark off", app)
        self.wait(lambda: "[tray] 开机启动 = false\n" in app.stdout(), 5, "the toggle's line", app)

        self.click(service, AUTOSTART_ID)
        self.wait(lambda: self.autostart_entry().exists() and self.mark(service) == 1, 10,
                  "the logon entry back and the mark on", app)
        self.wait(lambda: "[tray] 开机启动 = true\n" in app.stdout(), 5, "the toggle's line", app)
        self.assertEqual(self.autostart_entry().read_text(), entry)
        self.assertTrue(app.running())

    def test_the_shortcut_item_replaces_the_launcher_and_notifies(self):
        daemon = self.play(NotificationDaemon(self.session.bus_address))
        app = self.launch()
        service = self.item_of(app)
        self.wait(lambda: len(daemon.received()) == 1, 10, "the first run's notification", app)
        self.desktop_launcher().write_text("stale")
        self.click(service, SHORTCUT_ID)
        self.wait(lambda: len(daemon.received()) == 2, 10, "the notification of the menu's shortcut", app)
        note = daemon.received()[1]
        self.assertEqual((note["app_name"], note["summary"], note["body"]),
                         ("Dorvexa", "快捷方式已创建", "已在桌面创建 Dorvexa 快捷方式。"))
        text = self.desktop_launcher().read_text()
        exe = os.path.realpath(app.binary)
        self.assertIn(f"\nExec={exec_of(exe)}\n", text)
        self.assertIn(f"\nPath={os.path.dirname(exe)}\n", text)
        self.assertRegex(text, r"\nIcon=/\S+\.png\n")
        # The launcher names the largest size; the theme folder holds every one.
        icon = Path(re.search(r"\nIcon=(\S+)\n", text).group(1))
        hicolor = self.profile.data / "icons" / "hicolor"
        self.assertEqual(icon, hicolor / "256x256" / "apps" / icon.name)
        self.assertEqual(sorted((p.parent.parent.name for p in hicolor.glob(f"*/apps/{icon.name}")),
                                key=lambda n: int(n.split("x")[0])),
                         [f"{s}x{s}" for s in (16, 24, 32, 48, 64, 128, 256)])
        self.assertEqual(oct(self.desktop_launcher().stat().st_mode & 0o777), "0o755")
        self.assertNotIn("快捷方式创建失败", app.stderr())

    def test_quit_ends_the_process_with_exit_code_0(self):
        app = self.launch()
        service = self.item_of(app)
        self.wait_main_shown(app)
        self.click(service, QUIT_ID)
        self.assertEqual(self.wait_exit(app), 0, app.describe())

    def test_the_xembed_icon_takes_over_when_the_watcher_goes(self):
        app = self.launch()
        self.item_of(app)
        self.watcher.stop()
        self._players.remove(self.watcher)
        tray = Trayer(self.session.display_name, self.session.bus_address)
        self._procs.append(tray.proc)
        self.wait(lambda: tray.icon_of(self.x), 15, "the XEmbed icon in trayer", app)


# --- the tray as an XEmbed icon ---------------------------------------------------------------------
class Trayer:
    """Debian's trayer: a panel that hosts XEmbed icons, at the top right of the screen."""

    def __init__(self, display: str, bus: str):
        env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": bus, "NO_AT_BRIDGE": "1"}
        self.env = env
        self.proc = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
             "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false"],
            env=env, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def icon_of(self, x) -> tuple[int, int] | None:
        """The centre of the program's icon inside the panel, or nothing yet."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout
        in_panel = False
        for line in tree.splitlines():
            if '"panel": ("panel" "trayer")' in line:
                in_panel = True
                continue
            if in_panel:
                # The icon's window has the class ("Dorvexa" "Dorvexa") and no title of its own.
                m = re.match(r'^\s+0x[0-9a-f]+ .*\("Dorvexa" "Dorvexa"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+'
                             r'\+(-?\d+)\+(-?\d+)\s*$', line)
                if m:
                    w, h, ax, ay = map(int, m.groups())
                    return ax + w // 2, ay + h // 2
                if re.match(r"^\s{5}0x", line):  # the next top-level window
                    in_panel = False
        return None


class TrayOverXEmbed(DesktopCase):
    def setUp(self) -> None:
        super().setUp()
        self.tray = Trayer(self.session.display_name, self.session.bus_address)
        self._procs.append(self.tray.proc)

    def xdotool(self, *args: str) -> None:
        subprocess.run(["xdotool", *args], env=self.tray.env, check=True, timeout=20)

    def test_left_click_shows_main_right_click_opens_the_menu_and_quit_exits_0(self):
        app = self.launch()
        centre = self.wait(lambda: self.tray.icon_of(self.x), harness.START_TIMEOUT, "the icon in trayer", app)
        self.hide_main(app)

        self.xdotool("mousemove", "--sync", str(centre[0]), str(centre[1]), "click", "1")
        self.wait(lambda: self.main_shown_and_focused(app), 10, "the main window shown and focused", app)
        self.assertEqual(self.popups(app), [], "a left click opened a menu")

        # Closed again: the main window covers the panel where no window manager keeps it below.
        self.x.request_close(app.main().id)
        self.wait(lambda: not app.screen_state()["main"], 10, "the main window hidden", app)
        self.xdotool("mousemove", "--sync", str(centre[0]), str(centre[1]), "click", "3")
        self.wait(lambda: self.popups(app), 10, "the menu open after a right click", app)
        # From an open menu, Up selects its last item, "退出".
        self.xdotool("key", "Up", "Return")
        self.assertEqual(self.wait_exit(app), 0, app.describe())


# --- notifications ---------------------------------------------------------------------------------
class Notifications(DesktopCase):
    def test_a_daemon_that_never_answers_does_not_hold_the_program(self):
        daemon = self.play(NotificationDaemon(self.session.bus_address, silent=True))
        watcher = self.play(StatusNotifierWatcher(self.session.bus_address))
        app = self.launch()
        self.wait(lambda: daemon.received(), harness.START_TIMEOUT, "the first run's notification", app)
        # The main thread goes on at once: the page loads, the tray answers.
        self.wait_main_shown(app, timeout=15)
        (_, service), = self.wait(watcher.items, 10, "the item registered", app)
        self.x.request_close(app.main().id)
        self.wait(lambda: not app.screen_state()["main"], 10, "the main window hidden", app)
        self.bus.call(service, ITEM_PATH, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.wait(lambda: self.main_shown_and_focused(app), 10, "the main window back", app)
        self.assertIn("[setup] 桌面快捷方式已创建\n", app.stdout())

    def test_without_a_daemon_the_shortcut_is_still_made(self):
        self.assertFalse(self.bus.name_has_owner("org.freedesktop.Notifications"))
        app = self.launch()
        self.wait(lambda: "[setup] 桌面快捷方式已创建\n" in app.stdout(), harness.START_TIMEOUT,
                  "the shortcut's line", app)
        self.assertTrue(self.desktop_launcher().exists())
        self.assertEqual(app.stderr().count("[setup]"), 0, app.stderr())


# --- the first run -----------------------------------------------------------------------------------
class FirstRun(DesktopCase):
    def test_the_first_run_writes_both_entries_and_the_marker_and_a_second_run_touches_nothing(self):
        app = self.launch()
        self.wait_main_shown(app)
        self.wait(lambda: self.marker().exists(), 10, "the first-run marker", app)
        self.assertEqual(self.marker().read_bytes(), b"1")
        self.assertEqual(app.stdout().count("[setup] 开机启动已默认开启\n"), 1, app.stdout())
        self.assertEqual(app.stdout().count("[setup] 桌面快捷方式已创建\n"), 1, app.stdout())
        exe = os.path.realpath(app.binary)
        autostart = self.autostart_entry().read_text()
        self.assertTrue(autostart.startswith("[Desktop Entry]\nType=Application\n"), autostart)
        self.assertIn(f"\nExec={exec_of(exe)}\n", autostart)
        self.assertIn("\nName=Dorvexa\n", self.desktop_launcher().read_text())
        app.stop()

        # The user turns start at logon off and deletes the shortcut; the next start leaves
        # both alone.
        self.autostart_entry().unlink()
        self.desktop_launcher().unlink()
        again = self.launch()
        self.wait_main_shown(again)
        self.assertNotIn("[setup]", again.stdout() + again.stderr())
        self.assertFalse(self.autostart_entry().exists())
        self.assertFalse(self.desktop_launcher().exists())


    def test_an_empty_marker_left_by_a_cut_short_write_repeats_the_first_run(self):
        self.marker().parent.mkdir(parents=True, exist_ok=True)
        self.marker().write_bytes(b"")
        app = self.launch()
        self.wait_main_shown(app)
        self.wait(lambda: self.marker().read_bytes() == b"1", 10, "the marker written whole", app)
        self.assertEqual(app.stdout().count("[setup] 开机启动已默认开启\n"), 1, app.stdout())
        self.assertTrue(self.autostart_entry().exists())
        self.assertTrue(self.desktop_launcher().exists())


# --- folders shared with other users, and the program's own --------------------------------------------
NOBODY = 65534


class SharedFolders(DesktopCase):
    def data_folder(self) -> Path:
        return self.profile.data / "com.kelmora.desktop"

    def test_links_planted_in_the_temporary_folder_are_not_followed(self):
        version_file = self.profile.tmp / "dorvexa-running-version.txt"
        victim = self.profile.root / "victim.txt"
        victim.write_text("the user's own file")
        # Another user's link is left alone; the program starts all the same.
        version_file.symlink_to(victim)
        os.lchown(version_file, NOBODY, NOBODY)
        app = self.launch()
        self.wait_main_shown(app)
        self.assertEqual(victim.read_text(), "the user's own file")
        self.assertTrue(version_file.is_symlink())
        app.stop()

        # A link of the user's own is replaced by the file, never written through.
        version_file.unlink()
        version_file.symlink_to(victim)
        again = self.launch()
        self.wait_main_shown(again)
        self.assertEqual(victim.read_text(), "the user's own file")
        self.assertFalse(version_file.is_symlink())
        self.assertEqual(version_file.read_text(), harness.VERSION)

    def test_the_program_s_folders_and_files_are_closed_to_other_users_under_umask_000(self):
        old = os.umask(0)
        try:
            app = self.launch()
        finally:
            os.umask(old)
        self.wait(lambda: self.marker().exists(), harness.START_TIMEOUT, "the first-run marker", app)
        # Hiding the main window saves the window state.
        self.hide_main(app)
        folder = self.data_folder()
        self.wait(lambda: (folder / "window-state.json").exists(), 10, "the window state saved", app)
        app.stop()
        for name in ("first-run-done", "window-state.json"):
            self.assertEqual(oct((folder / name).stat().st_mode & 0o777), "0o600", name)
        # The engine's own folders inside are made by the umask; the folder closes them all.
        for path in (folder, folder / "webview", folder / "webview" / "data", folder / "webview" / "cache"):
            self.assertEqual(oct(path.stat().st_mode & 0o777), "0o700", path)

    def test_a_read_only_data_and_config_folder_with_everything_registered_still_starts(self):
        first = self.launch()
        self.wait_main_shown(first)
        self.wait(lambda: self.marker().exists(), 10, "the first-run marker", first)
        first.stop()
        for folder in (self.profile.data, self.profile.config):
            subprocess.run(["mount", "--bind", str(folder), str(folder)], check=True, timeout=20)
            self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], timeout=20)
            subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], check=True, timeout=20)
        with self.assertRaises(OSError, msg="the data folder should be read-only"):
            (self.data_folder() / "probe").write_text("1")

        again = self.launch()
        self.wait_main_shown(again)
        self.assertTrue(again.running(), again.describe())


# --- the URL scheme, deep links and a second start ---------------------------------------------------
class DeepLinks(DesktopCase):
    def test_the_scheme_is_registered_for_the_user(self):
        app = self.launch()
        entry = self.profile.data / "applications" / ENTRY_NAME
        self.wait(lambda: entry.exists(), harness.START_TIMEOUT, "the handler's desktop entry", app)
        text = entry.read_text()
        self.assertIn(f"\nExec={exec_of(os.path.realpath(app.binary))} %u\n", text)
        self.assertIn("\nMimeType=x-scheme-handler/kelmora;\n", text)
        # The installed entry of the same name (packaging/) is shadowed by this one: it keeps
        # what that one says of the windows and the category.
        self.assertIn("\nCategories=Education;\nStartupWMClass=Com.kelmora.desktop\n", text)
        valid = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True, timeout=60)
        self.assertEqual((valid.returncode, valid.stdout.strip()), (0, ""), valid.stdout + valid.stderr)
        # The entry is written first, then the default in mimeapps.list.
        mimeapps_file = self.profile.config / "mimeapps.list"
        default = f"x-scheme-handler/kelmora={ENTRY_NAME}"
        self.wait(lambda: mimeapps_file.exists() and default in mimeapps_file.read_text(), harness.START_TIMEOUT,
                  "the default handler in mimeapps.list", app)
        mimeapps = mimeapps_file.read_text()
        self.assertIn(f"\nx-scheme-handler/kelmora={ENTRY_NAME}\n", mimeapps)
        # The stand-in browser's defaults are still there.
        self.assertIn("\nx-scheme-handler/https=e2e-standin-browser.desktop\n", mimeapps)
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/kelmora"], env=self.env(),
                               capture_output=True, text=True, timeout=20)
        self.assertEqual(query.stdout.strip(), ENTRY_NAME)

    def test_xdg_open_of_a_link_brings_the_hidden_main_window_forward(self):
        app = self.launch()
        self.hide_main(app)
        opened = subprocess.run(["xdg-open", "kelmora://x"], env=self.env(), capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.wait(lambda: self.main_shown_and_focused(app), 15, "the main window shown and focused", app)
        self.assertTrue(app.running())

    def test_a_second_start_brings_the_hidden_main_window_forward_and_ends_with_0(self):
        app = self.launch()
        self.hide_main(app)
        second = subprocess.run([app.binary, "--anything"], env=self.env(), cwd=str(self.profile.root),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait(lambda: self.main_shown_and_focused(app), 15, "the main window shown and focused", app)

    def test_a_second_start_with_a_command_line_of_megabytes_ends_with_0_and_brings_the_window_forward(self):
        app = self.launch()
        self.hide_main(app)
        # Far beyond 64 KiB; each argument within the system's 128 KiB per argument.
        args = [chr(ord("a") + i) * (120 * 1024) for i in range(12)]
        second = subprocess.run([app.binary, *args], env=self.env(), cwd=str(self.profile.root),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        self.wait(lambda: self.main_shown_and_focused(app), 15, "the main window shown and focused", app)

    def test_a_second_start_brings_a_minimized_main_window_back(self):
        app = self.launch()
        self.wait_main_shown(app)
        main = app.main().id
        # Minimizing needs a window manager; it manages the windows already on the screen.
        wm = self.x.start_window_manager(str(self.profile.home))
        self._procs.append(wm)
        self.wait(lambda: self.x.wm_state(main) == "Normal", 15, "the main window managed", app)
        self.x.minimize(main)
        self.wait(lambda: self.x.wm_state(main) == "Iconic", 10, "the main window minimized", app)

        second = subprocess.run([app.binary], env=self.env(), cwd=str(self.profile.root),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait(lambda: self.x.wm_state(main) == "Normal" and app.focused() == main, 15,
                  "the main window back from the task bar and focused", app)
        self.assertIsNone(wm.poll(), "the window manager ran throughout")

    def test_a_link_given_to_the_first_start_leaves_the_splash_until_the_page_has_loaded(self):
        # The first login request never answers; the watchdog's reload does.
        self.server.set_behaviour(LOGIN_PATH, STALL, OK)
        app = self.launch_with("kelmora://open?from=first-start")
        self.wait(lambda: self.login_requests(), harness.START_TIMEOUT, "the login page requested", app)
        self.assert_only_the_splash_until_the_reload(app)
        self.wait_main_shown(app, timeout=3 * harness.STEP)

    def test_a_second_start_while_loading_brings_the_splash_forward_not_a_blank_main_window(self):
        self.server.set_behaviour(LOGIN_PATH, STALL, OK)
        app = self.launch()
        self.wait(lambda: self.login_requests(), harness.START_TIMEOUT, "the login page requested", app)
        second = subprocess.run([app.binary, "kelmora://open?from=second-start"], env=self.env(),
                                cwd=str(self.profile.root), capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assert_only_the_splash_until_the_reload(app)
        self.wait_main_shown(app, timeout=3 * harness.STEP)

    def test_a_malformed_link_given_to_the_first_start_does_nothing(self):
        self.server.set_behaviour(LOGIN_PATH, STALL)
        app = self.launch_with("kelmora://a b")
        self.wait_splash_shown(app)
        self.wait(lambda: self.login_requests(), harness.START_TIMEOUT, "the login page requested", app)
        # The link is posted as soon as setup has made its listener; a second is ample for
        # it, and far from the watchdog's first fallback.
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            self.assertFalse(app.screen_state()["main"], "a malformed link showed the main window")
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
