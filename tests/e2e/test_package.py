"""What a packager and a Linux user get: `cmake --install` of the build under test, checked by
the desktop's own validators, and the .deb that `cpack` makes, installed by the real dpkg into a
private system (system_root.py) and started from there under Xvfb.

The installation needs root and a mount namespace of the suite's own: run as root, the suite
re-executes itself under `unshare -m`.
"""

from __future__ import annotations

import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
import system_root  # noqa: E402
from e2e_case import E2ECase  # noqa: E402

IDENTIFIER = "com.kelmora.desktop"  # src/manifest/product_identity.h
DESKTOP_FILE = f"{IDENTIFIER}.desktop"  # the name of the entry the program writes at run time
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
NAMESPACE_MARK = "DORVEXA_PACKAGE_E2E_NAMESPACE"


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


def desktop_entry(path: Path) -> dict[str, str]:
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def run(*command: str, cwd: Path | None = None) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, timeout=300, cwd=cwd, stdin=subprocess.DEVNULL)


class Installation(unittest.TestCase):
    def setUp(self) -> None:
        self.work = Path(tempfile.mkdtemp(prefix="dorvexa-package-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_install_puts_the_program_where_linux_programs_live_and_validates(self):
        prefix = self.work / "usr"
        done = run("cmake", "--install", str(system_root.build_dir()), "--prefix", str(prefix))
        self.assertEqual(done.returncode, 0, done.stderr)

        exe = prefix / "bin" / "dorvexa"
        self.assertTrue(exe.is_file() and os.access(exe, os.X_OK), exe)
        self.assertEqual(exe.read_bytes(), Path(harness.binary_path()).read_bytes(), "the program is the one file")
        self.assertEqual(sorted(p.name for p in (prefix / "bin").iterdir()), ["dorvexa"])

        for size in ICON_SIZES:
            icon = prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{IDENTIFIER}.png"
            self.assertEqual(png_size(icon), (size, size), icon)

        entry_file = prefix / "share" / "applications" / DESKTOP_FILE
        done = run("desktop-file-validate", str(entry_file))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout.strip(), "", "no hint or warning either")
        entry = desktop_entry(entry_file)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Dorvexa")
        self.assertEqual(entry["Exec"], "dorvexa %u")
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertIn("Education", entry["Categories"].split(";"))
        self.assertEqual(entry["MimeType"], "x-scheme-handler/kelmora;")
        self.assertEqual(entry["StartupWMClass"], "Com.kelmora.desktop")

        metainfo = prefix / "share" / "metainfo" / f"{IDENTIFIER}.metainfo.xml"
        done = run("appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("launchable"), DESKTOP_FILE)
        self.assertEqual(component.find("releases/release").get("version"), harness.VERSION)


class Package(E2ECase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.work = Path(tempfile.mkdtemp(prefix="dorvexa-deb-"))
        cls.deb = system_root.make_deb(cls.work / "deb")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls) -> None:
        super().tearDownClass()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_deb_holds_the_installation_and_depends_on_what_debian_has(self):
        self.assertEqual(self.deb.name, f"dorvexa_{harness.VERSION}_amd64.deb")
        self.assertEqual(system_root.deb_field(self.deb, "Version"), harness.VERSION)
        listing = run("dpkg-deb", "--contents", str(self.deb)).stdout
        files = sorted(line.split()[-1].removeprefix(".") for line in listing.splitlines() if not line.endswith("/"))
        self.assertEqual(files, sorted(
            ["/usr/bin/dorvexa", f"/usr/share/applications/{DESKTOP_FILE}",
             f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml"]
            + [f"/usr/share/icons/hicolor/{s}x{s}/apps/{IDENTIFIER}.png" for s in ICON_SIZES]))

        depends = [d.strip() for d in system_root.deb_field(self.deb, "Depends").split(",")]
        names = [re.split(r"[ (]", d, maxsplit=1)[0] for d in depends]
        for needed in ("fonts-noto-cjk", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libzip4"):
            self.assertIn(needed, names)
        for name in names:
            # Every dependency is a package of Debian's archive, not a file of this machine.
            known = run("apt-cache", "show", "--no-all-versions", name)
            self.assertEqual(known.returncode, 0, f"{name}: {known.stderr}")
            self.assertIn("\nFilename: pool/", known.stdout, f"{name} comes from the archive")
        self.assertEqual(system_root.deb_field(self.deb, "Recommends"), "pkexec")

    def test_the_deb_installs_and_the_installed_program_starts(self):
        system = system_root.PrivateSystem(self.work)
        self.addCleanup(system.close)
        done = system.dpkg("-i", str(self.deb))
        self.assertEqual(system.installed_version("dorvexa"), harness.VERSION, done.stdout + done.stderr)
        installed = system.changed("usr")
        self.assertTrue((installed / "bin" / "dorvexa").is_file(), "in the private system's /usr")
        self.assertTrue((installed / "share" / "icons" / "hicolor" / "icon-theme.cache").is_file(),
                        "the icon theme's trigger ran")
        mime_cache = installed / "share" / "applications" / "mimeinfo.cache"
        self.assertIn(f"x-scheme-handler/kelmora={DESKTOP_FILE};", mime_cache.read_text(),
                      "the desktop database's trigger ran")

        app = self.session.launch(self.profile, binary="/usr/bin/dorvexa")
        self._apps.append(app)
        self.wait_main_shown(app)
        main = app.main()
        env = {"DISPLAY": self.session.display_name, "PATH": "/usr/bin:/bin"}
        wm_class = run("env", *[f"{k}={v}" for k, v in env.items()], "xprop", "-id", hex(main.id), "WM_CLASS").stdout
        startup_class = desktop_entry(Path("/usr/share/applications") / DESKTOP_FILE)["StartupWMClass"]
        self.assertRegex(wm_class, rf'WM_CLASS\(STRING\) = "[^"]*", "{re.escape(startup_class)}"',
                         "the desktop entry's StartupWMClass matches the window")


if __name__ == "__main__":
    system_root.reexec_in_namespaces(NAMESPACE_MARK, "-m", "package")
    unittest.main()
