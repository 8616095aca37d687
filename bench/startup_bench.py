#!/usr/bin/env python3
"""Start-up, memory and idle benchmark: the client side by side with a bare engine window and
chromium, all in one run, interleaved (each run in an order turned by one), on one private X
display, with a fresh home each start and the same local login page for every subject. Each
subject's processes are all gone before the next one starts.

Subjects (each where installed):
  dorvexa      the client (a test-settings build: it finds the local web application through
               the harness's proxy)
  minibrowser  the engine's own bare window, /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser,
               with the engine's defaults; the bare window the ratios compare against
  bare         the project's bare window pair (bench/bare_webview.c: a splash window and a hidden
               main window, compositing off as in the client); the reference when MiniBrowser
               is missing
  chromium     `chromium --app=URL`, for orientation

For every start:
  - painted: seconds from exec until the login page's colour is on the screen at its centre
    (read straight from the X server every 2 ms);
  - idle CPU: CPU time of the program and every process under it over the idle window that
    starts SETTLE seconds after that (all threads, from /proc/<pid>/task/*/schedstat);
  - PSS: proportional set size of the whole process tree at the end of the idle window,
    with the number of processes, and USS (its private pages), which other engine processes
    on the machine do not change.
A second round for the client and the bare window loads a login page that fills 2.5 MB of
session storage, while logged in: the cost of the client's session snapshots, idle.
Medians of the runs come last, then each figure's ratio against its goal.

    python3 bench/startup_bench.py [--dorvexa build/bench/src/dorvexa] [--runs 3]
                                   [--settle 2] [--idle 20] [--no-storage]
"""

from __future__ import annotations

import argparse
import os
import shutil
import signal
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

SPLASH_FILE = ROOT / "ui" / "index.html"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# Logged in, with 25 entries of 50,000 UTF-16 units: 2.5 MB of session storage.
_STORAGE_SCRIPT = r"""
localStorage.setItem("token", "bench-token");
sessionStorage.setItem("isLogin", "1");
var chunk = new Array(50 * 1000 + 1).join("s");
for (var i = 0; i < 25; i++) sessionStorage.setItem("entry" + i, chunk);
"""


def process_tree(root_pid: int) -> list[int]:
    return [root_pid] + [p.pid for p in harness.descendants(root_pid)]


def group_members(pgid: int) -> list[int]:
    """The live processes of a process group (a started subject and everything it started)."""
    return [p.pid for p in harness.running_processes() if p.pgid == pgid and p.state != "Z"]


ENGINE_PROCESS_NAMES = ("WebKitWebProces", "WebKitNetworkPr", "MiniBrowser", "chromium", "dorvexa")


def other_engine_processes() -> list[str]:
    """Engine processes already running on the machine: they share the engine's library pages
    with the subjects, which lowers every subject's PSS (and USS) while they run."""
    return [f"{p.name}({p.pid})" for p in harness.running_processes() if p.name in ENGINE_PROCESS_NAMES]


def end_subject(proc: subprocess.Popen) -> None:
    """Ends the subject's whole group and waits until every process of it is gone, so that
    its teardown does not run into the next start."""
    harness._kill_group(proc)
    deadline = time.monotonic() + 10
    while group_members(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    if group_members(proc.pid):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def tree_memory_kib(pids: list[int]) -> tuple[int, int]:
    """PSS and USS (private pages only) of the processes together. PSS splits a shared page
    among every process that maps it, on the whole machine: the engine's libraries weigh less
    while other engine processes run. USS counts what the tree alone holds."""
    pss = uss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    pss += int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
        except OSError:
            pass
    return pss, uss


def tree_cpu_ns(pids: list[int]) -> dict[tuple[int, int], int]:
    """CPU time of every live thread of the processes, keyed by (pid, tid)."""
    times = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                times[(pid, int(tid))] = int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return times


def cpu_between(before: dict, after: dict) -> float:
    """Seconds of CPU used between two readings; threads that started in between count whole."""
    return sum(ns - before.get(key, 0) for key, ns in after.items()) / 1e9


def wait_for(predicate, timeout: float, what: str, interval: float = 0.002):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise RuntimeError(f"timed out waiting for {what}")


class Bench:
    def __init__(self, session: harness.Session, settle: float, idle: float):
        self.session = session
        self.settle = settle
        self.idle = idle
        self.pixels = PixelReader(session.display_name)
        sw, sh = session.x.screen_size()
        self.centre = (sw // 2, sh // 2)

    def login_painted(self) -> bool:
        r, g, b = self.pixels.rgb(*self.centre)
        lr, lg, lb = pages.LOGIN
        return abs(r - lr) < 12 and abs(g - lg) < 12 and abs(b - lb) < 12

    def run(self, args: list[str], storage: bool, profile=None) -> dict:
        self.session.server.reset()
        if storage:
            self.session.server.set_page(harness.LOGIN_PATH,
                                         pages.page("login", pages.LOGIN, script=_STORAGE_SCRIPT))
        profile = profile or self.session.new_profile()
        env = self.session.env_for(profile)
        t0 = time.monotonic()
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True, cwd=str(profile.home))
        try:
            wait_for(self.login_painted, 60, f"the login page of {args[0]}")
            painted = time.monotonic() - t0
            time.sleep(self.settle)
            before = tree_cpu_ns(process_tree(proc.pid))
            time.sleep(self.idle)
            pids = process_tree(proc.pid)
            cpu = cpu_between(before, tree_cpu_ns(pids))
            pss, uss = tree_memory_kib(pids)
            return {"painted": painted, "cpu": cpu, "pss": pss, "uss": uss, "procs": len(pids)}
        finally:
            end_subject(proc)


def subjects(opts) -> dict[str, callable]:
    found = {"dorvexa": lambda bench, storage: bench.run([opts.dorvexa], storage)}
    if os.access(MINIBROWSER, os.X_OK):
        # The local server's certificate is the harness's own: MiniBrowser has no way to
        # trust one certificate, only all of them.
        found["minibrowser"] = lambda bench, storage: bench.run(
            [MINIBROWSER, "--ignore-tls-errors", harness.LOGIN_URL], storage)
    if os.access(opts.bare, os.X_OK):
        cert = harness.FIXTURES / "tls" / "server.crt"
        found["bare"] = lambda bench, storage: bench.run(
            [opts.bare, "--no-compositing", str(SPLASH_FILE), harness.LOGIN_URL, str(cert), harness.WEBAPP_HOST],
            storage)
    if os.access(opts.chromium, os.X_OK):
        def chromium(bench, storage):
            profile = bench.session.new_profile()
            args = [opts.chromium, f"--app={harness.LOGIN_URL}", f"--user-data-dir={profile.root / 'chromium'}",
                    "--no-first-run", "--no-default-browser-check", f"--proxy-server={bench.session.proxy.url}",
                    "--ignore-certificate-errors", "--window-size=1280,800", "--window-position=0,0"]
            if os.geteuid() == 0:
                args.append("--no-sandbox")
            return bench.run(args, storage, profile)
        found["chromium"] = chromium
    return found


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dorvexa", default=str(ROOT / "build" / "bench" / "src" / "dorvexa"))
    parser.add_argument("--bare", default=str(ROOT / "build" / "bench" / "bench" / "bare_webview"))
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds from painted to the idle window")
    parser.add_argument("--idle", type=float, default=20.0, help="seconds of the idle window")
    parser.add_argument("--no-storage", action="store_true", help="skip the round with 2.5 MB of session storage")
    opts = parser.parse_args()
    opts.dorvexa, opts.bare = os.path.abspath(opts.dorvexa), os.path.abspath(opts.bare)
    if not os.access(opts.dorvexa, os.X_OK):
        print(f"not an executable: {opts.dorvexa} (build with: cmake --preset bench && cmake --build --preset bench)")
        return 2
    found = subjects(opts)
    reference = "minibrowser" if "minibrowser" in found else "bare" if "bare" in found else None
    if reference is None:
        print("neither MiniBrowser nor the project's bare window (bench/bare_webview) is there to compare with")
        return 2

    plan = [(name, False) for name in found]
    if not opts.no_storage:
        plan += [("dorvexa", True), (reference, True)]
    print(f"load before: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}", flush=True)
    others = other_engine_processes()
    if others:
        print(f"note: other engine processes run on this machine, which share library pages with the "
              f"subjects and lower their PSS: {' '.join(others)}", flush=True)
    # A SIGTERM ends the run through the finally clauses, which stop every process it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    session = harness.Session.start()
    session.server.default_page = pages.default_pages
    results: dict[tuple[str, bool], list[dict]] = {key: [] for key in plan}
    try:
        bench = Bench(session, opts.settle, opts.idle)
        for name, storage in plan:  # warm the page cache; not counted
            found[name](bench, storage)
        for n in range(opts.runs):
            # Each run starts one subject further on, so that none always follows the same one.
            for name, storage in plan[n % len(plan):] + plan[:n % len(plan)]:
                r = found[name](bench, storage)
                results[(name, storage)].append(r)
                label = name + (" +2.5MB" if storage else "")
                print(f"run {n + 1} {label:20s} painted {r['painted']:.3f} s  idle CPU {r['cpu']:.3f} s  "
                      f"PSS {r['pss'] / 1024:.1f} MiB (USS {r['uss'] / 1024:.1f}) in {r['procs']} processes", flush=True)
    finally:
        session.stop()
    print(f"load after: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")

    def med(name, key, storage=False):
        return median([r[key] for r in results.get((name, storage), [])])

    print()
    print(f"medians of {opts.runs} runs (idle window {opts.idle:.0f} s, from {opts.settle:.0f} s after painting)")
    print(f"  {'':20s} {'painted':>10s} {'idle CPU':>10s} {'PSS':>11s} {'USS':>11s} {'processes':>10s}")
    for name, storage in plan:
        label = name + (" +2.5MB" if storage else "")
        print(f"  {label:20s} {med(name, 'painted', storage):>8.3f} s {med(name, 'cpu', storage):>8.3f} s "
              f"{med(name, 'pss', storage) / 1024:>7.1f} MiB {med(name, 'uss', storage) / 1024:>7.1f} MiB "
              f"{med(name, 'procs', storage):>10.0f}")
    print(f"  (the bare window is {reference}; +2.5MB: a logged-in login page with 2.5 MB of session storage)")
    print()

    def ratio(text, ours, theirs, goal=None):
        value = ours / theirs if theirs else float("inf")
        verdict = f"  (goal <= {goal:.2f}: {'met' if value <= goal else 'NOT met'})" if goal is not None else ""
        print(f"ratio {text}: {value:.2f}{verdict}")

    ratio(f"start-up to login painted dorvexa/{reference}", med("dorvexa", "painted"), med(reference, "painted"), 1.0)
    ratio(f"whole-tree PSS dorvexa/{reference}", med("dorvexa", "pss"), med(reference, "pss"), 1.05)
    ratio(f"whole-tree USS dorvexa/{reference}", med("dorvexa", "uss"), med(reference, "uss"))
    ratio(f"idle CPU dorvexa/{reference}", med("dorvexa", "cpu"), med(reference, "cpu"))
    if not opts.no_storage:
        ratio(f"idle CPU with 2.5 MB session storage dorvexa/{reference}", med("dorvexa", "cpu", True),
              med(reference, "cpu", True))
    if "chromium" in found:
        ratio("start-up to login painted dorvexa/chromium", med("dorvexa", "painted"), med("chromium", "painted"))
        ratio("whole-tree PSS dorvexa/chromium", med("dorvexa", "pss"), med("chromium", "pss"))
    else:
        print("chromium not installed (/usr/bin/chromium): no comparison")
    return 0


if __name__ == "__main__":
    sys.exit(main())
