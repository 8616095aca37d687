#!/usr/bin/env python3
"""Cost of the main window's session snapshot with 5 MB of session storage, in the real engine.

A snapshot whose session storage kept its size only sums key and value lengths; one whose
size changed serialises everything and writes the mirror. This runs the real program (a
test build) on a page that fills session storage and forces snapshots through "pagehide",
and prints the cost of each kind and their ratio last.

  DORVEXA_BINARY=build/test/src/dorvexa python3 bench/snapshot_bench.py
"""

from __future__ import annotations

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import pages  # noqa: E402
from e2e_case import E2ECase  # noqa: E402
from harness import LOGIN_PATH  # noqa: E402

# 2.5 million UTF-16 units: 5 MB. The mirror of that cannot fit the local-storage quota, so
# a full snapshot pays for the serialisation and a refused write, which it catches.
_SCRIPT = r"""
sessionStorage.clear();
var chunk = new Array(50 * 1024 + 1).join("s");
for (var i = 0; i < 50; i++) sessionStorage.setItem("entry" + i, chunk);
function snapshot() { window.dispatchEvent(new Event("pagehide")); }
function timed(n, change) {
  var t0 = performance.now();
  for (var i = 0; i < n; i++) {
    if (change) sessionStorage.setItem("grow", new Array(i + 2).join("g"));
    snapshot();
  }
  return (performance.now() - t0) / n;
}
snapshot();                 // the first one always writes
var rounds = 30;
var unchanged = timed(rounds, false);   // every 10th of these still writes in full
var changed = timed(rounds, true);
__e2eReport("bench", {unchanged: unchanged, changed: changed});
"""


class SnapshotBench(E2ECase):
    def test_snapshot_costs(self):
        self.server.set_page(LOGIN_PATH, pages.page("login", pages.LOGIN, script=_SCRIPT))
        app = self.launch()
        self.wait_main_shown(app)
        report = self.wait_report(page="login", event="bench", timeout=120)
        print(f"\nunchanged-size snapshot: {report['unchanged']:.3f} ms (every 10th writes in full)")
        print(f"size-changed snapshot:   {report['changed']:.3f} ms")
        print(f"ratio unchanged/changed: {report['unchanged'] / report['changed']:.3f}")


if __name__ == "__main__":
    unittest.main(verbosity=1)
