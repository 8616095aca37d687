"""What a user sees on the X display: top-level windows, their titles, places, map state and
focus, a pixel's colour; and what a user does: click, close a window by its close button.

Reads go through the ordinary tools (xwininfo, xprop, xdotool); pixels are read from the X
server with libX11 through ctypes (fast enough to poll). Closing a window the way a title bar's
close button does is a WM_DELETE_WINDOW client message, also sent through ctypes, since
xdotool's windowclose destroys the window instead of asking it.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import re
import shutil
import subprocess
from dataclasses import dataclass

_CHILD_LINE = re.compile(
    r"^\s+(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$")


@dataclass
class Window:
    id: int
    title: str
    x: int  # absolute position of the window's top-left corner
    y: int
    width: int
    height: int
    mapped: bool
    stacking: int  # 0 is the bottom of the stack
    states: tuple[str, ...] = ()
    undecorated: bool = False

    @property
    def centre(self) -> tuple[int, int]:
        return self.x + self.width // 2, self.y + self.height // 2


class Display:
    def __init__(self, display: str):
        self.display = display
        # A UTF-8 locale, or the tools print the program's Chinese titles as conversion errors.
        self._env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self._pixels: PixelReader | None = None

    def _run(self, *args: str, check: bool = True) -> str:
        done = subprocess.run(args, env=self._env, capture_output=True, encoding="utf-8", errors="replace",
                              timeout=20)
        if check and done.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    # --- reading -------------------------------------------------------------------------------
    def _children(self) -> list[tuple[int, str, int, int, int, int]]:
        out = self._run("xwininfo", "-root", "-children")
        found = []
        for line in out.splitlines():
            m = _CHILD_LINE.match(line)
            if m:
                wid = int(m.group(1), 16)
                title = m.group(2) or ""
                w, h = int(m.group(3)), int(m.group(4))
                ax, ay = int(m.group(7)), int(m.group(8))
                found.append((wid, title, ax, ay, w, h))
        # xwininfo lists the children from the top of the stack down.
        found.reverse()
        return found

    def _pid(self, wid: int) -> int | None:
        # Not cached: the X server hands the ids of a client that has gone to the next one.
        out = self._run("xprop", "-id", hex(wid), "_NET_WM_PID", check=False)
        m = re.search(r"= (\d+)", out)
        return int(m.group(1)) if m else None

    def windows_of(self, pids: set[int], titled_only: bool = True) -> list[Window]:
        """Top-level windows whose _NET_WM_PID is one of `pids`, bottom of the stack first."""
        result = []
        for stacking, (wid, title, x, y, w, h) in enumerate(self._children()):
            if titled_only and not title:
                continue
            if self._pid(wid) not in pids:
                continue
            info = self._run("xwininfo", "-id", hex(wid), check=False)
            if not info:
                continue  # gone meanwhile
            mapped = "Map State: IsViewable" in info
            props = self._run("xprop", "-id", hex(wid), "_NET_WM_STATE", "_MOTIF_WM_HINTS", check=False)
            states = tuple(re.findall(r"_NET_WM_STATE_[A-Z_]+", props))
            motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
            undecorated = False
            if motif:
                fields = [int(v, 0) for v in motif.group(1).split(",")]
                undecorated = len(fields) >= 3 and bool(fields[0] & 2) and fields[2] == 0
            result.append(Window(wid, title, x, y, w, h, mapped, stacking, states, undecorated))
        return result

    def icon_sizes(self, wid: int) -> list[tuple[int, int]]:
        """The sizes of the window's _NET_WM_ICON images, in the order the window gives them."""
        out = self._run("xprop", "-id", str(wid), "-notype", "_NET_WM_ICON", check=False)
        return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)]

    def focused(self) -> int | None:
        out = self._run("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def wm_state(self, wid: int) -> str | None:
        """The ICCCM state a window manager gave the window ("Normal", "Iconic"), if any."""
        out = self._run("xprop", "-id", hex(wid), "WM_STATE", check=False)
        m = re.search(r"window state: (\w+)", out)
        return m.group(1) if m else None

    def start_window_manager(self, home: str) -> subprocess.Popen:
        """Openbox on this display, for the tests that need a window manager (minimizing);
        the rest run without one. The caller stops it."""
        env = {**self._env, "HOME": home}
        return subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def minimize(self, wid: int) -> None:
        self._run("xdotool", "windowminimize", str(wid))

    def screen_size(self) -> tuple[int, int]:
        out = self._run("xdotool", "getdisplaygeometry")
        w, h = out.split()
        return int(w), int(h)

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour on the screen at (x, y), as the user sees it."""
        if self._pixels is None:
            self._pixels = PixelReader(self.display)
        return self._pixels.rgb(x, y)

    def screenshot(self, path: str) -> None:
        """Best effort, for a failure's report: ImageMagick's import, when it is installed."""
        if shutil.which("import"):
            self._run("import", "-display", self.display, "-window", "root", path, check=False)

    # --- acting --------------------------------------------------------------------------------
    def click(self, x: int, y: int) -> None:
        # No --sync: this xdotool waits 15 s for a motion event that Xvfb never reports. The
        # server handles the move before the click anyway, both coming on one connection.
        self._run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def move_resize(self, wid: int, x: int, y: int, width: int, height: int) -> None:
        """What a user's drag of the frame does, without a window manager in between."""
        self._run("xdotool", "windowmove", str(wid), str(x), str(y), "windowsize", str(wid), str(width), str(height))

    def request_close(self, wid: int) -> None:
        """What a title bar's close button does: ask the client with WM_DELETE_WINDOW."""
        _send_delete_window(self.display, wid)


class PixelReader:
    """Reads one pixel of the root window through libX11, fast enough to poll every 2 ms."""

    def __init__(self, display: str):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self._x = x
        self._dpy = x.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")
        self._root = x.XDefaultRootWindow(self._dpy)

    def rgb(self, px: int, py: int) -> tuple[int, int, int]:
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self._x.XGetImage(self._dpy, self._root, px, py, 1, 1, all_planes, z_pixmap)
        if not image:
            return (0, 0, 0)
        value = self._x.XGetPixel(image, 0, 0)
        self._x.XDestroyImage(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


# --- libX11 through ctypes, for the close request ------------------------------------------------
class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_ClientMessageType = 33
_CurrentTime = 0


def _send_delete_window(display: str, wid: int) -> None:
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        ev = _XEvent()
        ev.xclient.type = _ClientMessageType
        ev.xclient.send_event = 1
        ev.xclient.window = wid
        ev.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = _CurrentTime
        if not xlib.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)
