"""The program's .deb, made by CPack from the build under test, and a system of the test's own to
install it into: /usr, /etc and /var overlaid with empty layers in memory, in a mount namespace
the suite made for itself, so dpkg really installs (its database, triggers, files in /usr) and the
machine's own system is never touched.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import harness

SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
LAYERED = ("usr", "etc", "var")


def build_dir() -> Path:
    explicit = os.environ.get("DORVEXA_BUILD_DIR")
    if explicit:
        return Path(explicit)
    return Path(harness.binary_path()).resolve().parents[1]


def make_deb(out: Path, version: str | None = None) -> Path:
    """`cpack` of the build under test; `version` replaces the package's version."""
    out.mkdir(parents=True, exist_ok=True)
    command = ["cpack", "--config", str(build_dir() / "CPackConfig.cmake"), "-G", "DEB", "-B", str(out)]
    if version:
        command += ["-R", version]
    done = subprocess.run(command, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"cpack failed:\n{done.stdout}\n{done.stderr}")
    debs = sorted(out.glob("*.deb"))
    if len(debs) != 1:
        raise RuntimeError(f"cpack made {debs}")
    return debs[0]


def deb_field(deb: Path, field: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), field], check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


# Set by a suite, before it re-executes itself under `unshare -m`, to the mount namespace it
# started in: the one a private system must never be mounted into.
OUTER_NAMESPACE_VARIABLE = "DORVEXA_E2E_OUTER_MOUNT_NAMESPACE"


def mount_namespace() -> str:
    return os.readlink("/proc/self/ns/mnt")


def in_own_mount_namespace() -> bool:
    outer = os.environ.get(OUTER_NAMESPACE_VARIABLE, "")
    return bool(outer) and mount_namespace() != outer


def reexec_in_namespaces(mark: str, unshare_flags: str, suite: str) -> bool:
    """Re-executes the running suite under `unshare <unshare_flags>` (as root), marked by the
    environment variable `mark`, and ends with its exit code. Returns True when called inside
    that re-executed suite, which then goes on."""
    if os.environ.get(mark) == "1":
        return True
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        sys.exit(f"the {suite} suite needs root and unshare (namespaces of its own)")
    env = dict(os.environ, **{mark: "1", OUTER_NAMESPACE_VARIABLE: mount_namespace()})
    done = subprocess.run(["unshare", unshare_flags, "--", sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


class PrivateSystem:
    """/usr, /etc and /var as the machine has them, with every change kept in memory and gone when
    the namespace ends or `close` is called."""

    def __init__(self, parent: Path) -> None:
        if os.geteuid() != 0 or not in_own_mount_namespace():
            raise RuntimeError("a private system needs root and a mount namespace of the suite's own")
        self.layers = Path(tempfile.mkdtemp(prefix="system-layers-", dir=parent))
        self._mounted: list[str] = []
        self._mount(["-t", "tmpfs", "-o", "mode=0700", "tmpfs", str(self.layers)], str(self.layers))
        try:
            for name in LAYERED:
                upper, work = self.layers / f"{name}-upper", self.layers / f"{name}-work"
                upper.mkdir()
                work.mkdir()
                self._mount(["-t", "overlay", "overlay", "-o",
                             f"lowerdir=/{name},upperdir={upper},workdir={work}", f"/{name}"], f"/{name}")
        except BaseException:
            self.close()
            raise

    def _mount(self, args: list[str], target: str) -> None:
        subprocess.run(["mount", *args], check=True, timeout=30)
        self._mounted.append(target)

    def changed(self, name: str) -> Path:
        """What the private system holds beyond the machine's own under /`name`."""
        return self.layers / f"{name}-upper"

    def dpkg(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run(["dpkg", *args], env={"PATH": SYSTEM_PATH, "DEBIAN_FRONTEND": "noninteractive"},
                              capture_output=True, text=True, timeout=300, check=check, stdin=subprocess.DEVNULL)

    def installed_version(self, package: str) -> str | None:
        done = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", package], capture_output=True,
                              text=True, timeout=60)
        if done.returncode != 0 or not done.stdout.startswith("install ok installed"):
            return None
        return done.stdout.rsplit(" ", 1)[1]

    def close(self) -> None:
        for target in reversed(self._mounted):
            subprocess.run(["umount", "-l", target], timeout=30)
        self._mounted.clear()
