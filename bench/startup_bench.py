#!/usr/bin/env python3
"""Start-up benchmark: the client against a bare WebKitGTK window pair (bench/bare_webview.c)
and, where /usr/bin/chromium is installed, `chromium --app=URL`.

For each program, in alternating runs on one private X display, with a fresh home each start:
  - start-up, with the login page never answering (so the splash stays up): seconds from exec
    until the splash card is on the screen (a pixel of the card read straight from the X server
    every 2 ms), and, for the bare window, until its splash page reported a finished load;
  - memory, with the login page answering at once: proportional set size (PSS) of the program
    and every process under it (the web and network processes) once its main window shows
    the login page, after a short settle.
The bare window runs twice: with the client's engine settings (accelerated compositing off),
which is what the ratios compare against, and with the engine's defaults, for reference.
Medians of several runs; the ratios come last.

    python3 bench/startup_bench.py [--dorvexa build/bench/src/dorvexa]
                                   [--bare build/bench/bench/bare_webview] [--runs 5]

The client must be built with the test settings (the "bench" preset has them): it then finds
its web application on the local test server through the harness's proxy.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import harness  # noqa: E402
from x11 import PixelReader  # noqa: E402
import pages  # noqa: E402
from webapp_server import OK, STALL  # noqa: E402

SETTLE = 1.0  # seconds between the main window showing and the memory reading
SPLASH_FILE = ROOT / "ui" / "index.html"


def is_splash_card(rgb: tuple[int, int, int]) -> bool:
    # The card's dark blue gradient (#232C6B to #141A45), a little lighter under its circles.
    r, g, b = rgb
    return b >= 60 and b > r + 30 and b > g + 25


def tree_pss_kib(root_pid: int) -> int:
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    total, todo = 0, [root_pid]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def wait_for(predicate, timeout: float, what: str, interval: float = 0.002):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise RuntimeError(f"timed out waiting for {what}")


class Bench:
    def __init__(self, session: harness.Session):
        self.session = session
        self.pixels = PixelReader(session.display_name)
        sw, sh = session.x.screen_size()
        w, h = harness.SPLASH_SIZE
        # Inside the card (30 px from the page's edge), left of the logo.
        self.card_point = ((sw - w) // 2 + 50, (sh - h) // 2 + h // 2)

    def _fresh(self, login_behaviour):
        self.session.server.reset()
        self.session.server.set_behaviour(harness.LOGIN_PATH, login_behaviour)
        return self.session.new_profile()

    def _splash_run(self, args: list[str]) -> dict:
        """Start-up: the login page never answers, so the splash stays up until it is seen."""
        profile = self._fresh(STALL)
        t0 = time.monotonic()
        bare = "bare_webview" in args[0]
        proc = subprocess.Popen(args, env=self.session.env_for(profile),
                                stdout=subprocess.PIPE if bare else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True, cwd=str(profile.home))
        try:
            wait_for(lambda: is_splash_card(self.pixels.rgb(*self.card_point)), 30, f"the splash of {args[0]}")
            shown = time.monotonic() - t0
            loaded = None
            if bare:
                name, _, value = proc.stdout.readline().partition(" ")  # type: ignore[union-attr]
                if name == "splash-finished":
                    loaded = float(value) - t0
            return {"splash": shown, "loaded": loaded}
        finally:
            harness._kill_group(proc)

    def _memory_run(self, args: list[str], main_shown) -> dict:
        """Memory: the login page answers; PSS once the main window shows it."""
        profile = self._fresh(OK)
        t0 = time.monotonic()
        bare = "bare_webview" in args[0]
        proc = subprocess.Popen(args, env=self.session.env_for(profile),
                                stdout=subprocess.PIPE if bare else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True, cwd=str(profile.home))
        try:
            wait_for(lambda: main_shown(proc), 30, f"the main window of {args[0]}", interval=0.02)
            main = time.monotonic() - t0
            time.sleep(SETTLE)
            return {"main": main, "pss": tree_pss_kib(proc.pid)}
        finally:
            harness._kill_group(proc)

    def run_dorvexa(self, binary: str) -> dict:
        x = self.session.x

        def main_shown(proc):
            return any(w.mapped and (w.width, w.height) != harness.SPLASH_SIZE for w in x.windows_of({proc.pid}))

        return {**self._splash_run([binary]), **self._memory_run([binary], main_shown)}

    def run_bare(self, binary: str, same_settings: bool) -> dict:
        cert = harness.FIXTURES / "tls" / "server.crt"
        flags = ["--no-compositing"] if same_settings else []
        args = [binary, *flags, str(SPLASH_FILE), harness.LOGIN_URL, str(cert), harness.WEBAPP_HOST]

        def main_shown(proc):
            while True:
                line = proc.stdout.readline()
                if not line:
                    raise RuntimeError("the bare window ended early")
                if line.startswith("main-finished"):
                    return True

        return {**self._splash_run(args), **self._memory_run(args, main_shown)}

    def run_chromium(self, binary: str) -> dict:
        profile = self._fresh(OK)
        env = self.session.env_for(profile)
        args = [binary, f"--app={harness.LOGIN_URL}", f"--user-data-dir={profile.root / 'chromium'}",
                "--no-first-run", "--no-default-browser-check", f"--proxy-server={self.session.proxy.url}",
                "--ignore-certificate-errors", "--window-size=1280,800", "--window-position=0,0"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        t0 = time.monotonic()
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            def login_shown():
                r, g, b = self.pixels.rgb(640, 400)
                lr, lg, lb = pages.LOGIN
                return abs(r - lr) < 12 and abs(g - lg) < 12 and abs(b - lb) < 12

            wait_for(login_shown, 60, "chromium's window on the login page")
            main = time.monotonic() - t0
            time.sleep(SETTLE)
            return {"main": main, "pss": tree_pss_kib(proc.pid)}
        finally:
            harness._kill_group(proc)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dorvexa", default=str(ROOT / "build" / "bench" / "src" / "dorvexa"))
    parser.add_argument("--bare", default=str(ROOT / "build" / "bench" / "bench" / "bare_webview"))
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    opts.dorvexa, opts.bare = os.path.abspath(opts.dorvexa), os.path.abspath(opts.bare)
    for path in (opts.dorvexa, opts.bare):
        if not os.access(path, os.X_OK):
            print(f"not an executable: {path} (build with: cmake --preset bench && cmake --build --preset bench)")
            return 2
    with_chromium = os.access(opts.chromium, os.X_OK) and shutil.which(opts.chromium) is not None

    session = harness.Session.start()
    session.server.default_page = pages.default_pages
    results: dict[str, list[dict]] = {"dorvexa": [], "bare": [], "bare-ac": [], "chromium": []}
    try:
        bench = Bench(session)
        plan = [("dorvexa", lambda: bench.run_dorvexa(opts.dorvexa)),
                ("bare", lambda: bench.run_bare(opts.bare, same_settings=True)),
                ("bare-ac", lambda: bench.run_bare(opts.bare, same_settings=False))]
        if with_chromium:
            plan.append(("chromium", lambda: bench.run_chromium(opts.chromium)))
        for _, run in plan:  # warm the page cache; not counted
            run()
        for n in range(opts.runs):
            for name, run in plan:
                result = run()
                results[name].append(result)
                print(f"run {n + 1} {name:9s} " + "  ".join(
                    f"{k} {v:.3f} s" if k != "pss" else f"pss {v / 1024:.1f} MiB"
                    for k, v in result.items() if v is not None), flush=True)
    finally:
        session.stop()

    def med(name, key):
        return median([r.get(key) for r in results[name]])

    print()
    print(f"medians of {opts.runs} runs")
    print(f"  {'':10s} {'splash shown':>14s} {'splash loaded':>14s} {'main shown':>12s} {'PSS':>10s}")
    for name in ("dorvexa", "bare", "bare-ac", "chromium"):
        if not results[name]:
            continue
        cells = [med(name, "splash"), med(name, "loaded"), med(name, "main")]
        text = [f"{c:.3f} s" if c is not None else "-" for c in cells]
        print(f"  {name:10s} {text[0]:>14s} {text[1]:>14s} {text[2]:>12s} {med(name, 'pss') / 1024:>6.1f} MiB")
    print("  (bare: the same engine settings as the client, compositing off; bare-ac: engine defaults)")
    print("  (main shown: the bare window reports it itself, the client's is polled from the X server")
    print("   every 20 ms or so, so that column is for orientation, not for a ratio)")
    if not with_chromium:
        print("  chromium   not installed (/usr/bin/chromium): no comparison")
    print()
    print(f"ratio start-up (splash shown) dorvexa/bare: {med('dorvexa', 'splash') / med('bare', 'splash'):.2f}"
          "  (goal <= 1.10)")
    print(f"ratio memory (PSS) dorvexa/bare: {med('dorvexa', 'pss') / med('bare', 'pss'):.2f}  (goal <= 1.10)")
    if with_chromium:
        print(f"ratio main shown dorvexa/chromium: {med('dorvexa', 'main') / med('chromium', 'main'):.2f}"
              "  (goal <= 0.5)")
        print(f"ratio memory (PSS) dorvexa/chromium: {med('dorvexa', 'pss') / med('chromium', 'pss'):.2f}"
              "  (goal <= 0.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
