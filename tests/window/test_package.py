"""The Debian package, made by scripts/package from the test build (uncompressed, so it stays
cheap): its fields and dependencies, its files (the program, the web build in the program's
resource folder, the desktop entry, the icons in the hicolor theme), and the program unpacked into
a temporary folder, which serves the packaged web build to LAN clients."""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.request

import tolvex_window as tw

BUILD_DIR = os.path.dirname(tw.TOLVEX_BINARY)
WEB_DIST = os.path.join(tw.SOURCE_DIR, "web", "dist")
ICONS = os.path.join(tw.SOURCE_DIR, "src", "app", "icons")


def tree(folder):
    """Every file below the folder, by relative path, with its bytes."""
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tolvex-package-")
        made = subprocess.run([os.path.join(tw.SOURCE_DIR, "scripts", "package"), BUILD_DIR, cls.folder, "-Znone"],
                              capture_output=True, text=True)
        if made.returncode != 0:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise AssertionError("scripts/package failed: " + made.stderr)
        cls.package = made.stdout.strip()
        cls.root = os.path.join(cls.folder, "root")
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.package, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_the_package_holds_the_program_its_web_build_entry_and_icons(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(os.path.basename(self.package), "tolvex_1.0.9_%s.deb" % arch)
        self.assertEqual([self.field(f) for f in ("Package", "Version", "Architecture")], ["tolvex", "1.0.9", arch])
        # Derived from the libraries the program links, each with the version it needs at least.
        depends = [d.strip() for d in self.field("Depends").split(",")]
        names = {d.split()[0] for d in depends}
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libglib2.0-0",
                        "libsodium23", "libre2-9", "libbrotli1"):
            self.assertIn(library, names, depends)
        for entry in depends:
            self.assertRegex(entry, r"^[a-z0-9.+-]+( \(>= [^)]+\))?$")

        files = tree(self.root)
        web = {path[len("usr/share/tolvex/"):]: data for path, data in files.items()
               if path.startswith("usr/share/tolvex/")}
        self.assertEqual(web, tree(WEB_DIST))
        self.assertIn("favicon.ico", web)
        self.assertEqual(sorted(p for p in files if not p.startswith("usr/share/tolvex/")), [
            "usr/bin/tolvex",
            "usr/share/applications/tolvex.desktop",
            "usr/share/icons/hicolor/128x128/apps/tolvex.png",
            "usr/share/icons/hicolor/128x128@2/apps/tolvex.png",
            "usr/share/icons/hicolor/256x256/apps/tolvex.png",
            "usr/share/icons/hicolor/32x32/apps/tolvex.png",
        ])
        self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", "tolvex"), os.X_OK))
        for folder, source, side in (("32x32", "32x32.png", 32), ("128x128", "128x128.png", 128),
                                     ("256x256", "128x128@2x.png", 256), ("128x128@2", "128x128@2x.png", 256)):
            with self.subTest(icon=folder):
                data = files["usr/share/icons/hicolor/%s/apps/tolvex.png" % folder]
                with open(os.path.join(ICONS, source), "rb") as f:
                    self.assertEqual(data, f.read())
                self.assertEqual(struct.unpack(">II", data[16:24]), (side, side))

        entry = os.path.join(self.root, "usr", "share", "applications", "tolvex.desktop")
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        keys = dict(line.split("=", 1) for line in files["usr/share/applications/tolvex.desktop"].decode().splitlines()
                    if "=" in line)
        self.assertEqual({k: keys.get(k) for k in ("Type", "Name", "Exec", "Icon", "Categories", "Terminal")},
                         {"Type": "Application", "Name": "Tolvex", "Exec": "tolvex", "Icon": "tolvex",
                          "Categories": "Utility;", "Terminal": "false"})

    def test_the_unpacked_program_serves_its_packaged_web_build(self):
        program = os.path.join(self.root, "usr", "bin", "tolvex")
        # Nothing points the program elsewhere: it finds the web build beside itself.
        saved = os.environ.pop("TOLVEX_WEB_DIST", None)
        if saved is not None:
            self.addCleanup(os.environ.__setitem__, "TOLVEX_WEB_DIST", saved)
        env = {"TOLVEX_PORT": str(tw.free_port())}
        with tw.Display() as display, tw.Home() as home, \
                tw.Tolvex(display, home, env=env, binary=program) as app:
            port = re.search(r"http://127\.0\.0\.1:(\d+)", app.url_line()).group(1)
            self.assertIn("tolvex frontend dir resolved: %s\n" % os.path.join(self.root, "usr", "share", "tolvex"),
                          app.stderr())
            app.window_id()
            base = "http://127.0.0.1:%s" % port
            with urllib.request.urlopen(base + "/", timeout=tw.DEADLINE) as response:
                self.assertEqual(response.status, 200)
                with open(os.path.join(WEB_DIST, "index.html"), "rb") as f:
                    self.assertEqual(response.read(), f.read())
            with urllib.request.urlopen(base + "/manifest.webmanifest", timeout=tw.DEADLINE) as response:
                self.assertEqual(response.status, 200)
                manifest = json.loads(response.read())
            self.assertEqual((manifest["name"], manifest["start_url"]), ("Tolvex Remote Grid", "/"))
            with urllib.request.urlopen(base + "/favicon.ico", timeout=tw.DEADLINE) as response:
                self.assertEqual((response.status, response.headers["Content-Type"]), (200, "image/x-icon"))
            app.close_window()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
