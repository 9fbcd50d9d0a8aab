"""What the embedded page needs of the window: module scripts and lazy chunks, local storage
that survives a restart in the program's own folder, random UUIDs, clipboard writes, and media
from the LAN server."""

import os
import shutil
import unittest

import tolvex_window as tw

MEDIA = os.path.join(tw.HERE, "media")
SCREENSHOT = os.environ.get("TOLVEX_SCREENSHOT")  # where to keep a picture of the window, if set


def page_program(display, home, env):
    """The program over the test page, with WebDriver."""
    return tw.Tolvex(display, home, env=env, automation=True, binary=tw.TEST_PAGE_BINARY)


def holds(folder, data):
    """Whether any file of the folder holds the bytes."""
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            if data in f.read():
                return True
    return False


class PageTest(unittest.TestCase):
    def test_the_embedded_page_loads_its_modules_and_browser_features(self):
        with tw.Display() as display, tw.Home() as home:
            with page_program(display, home, {"TOLVEX_PORT": str(tw.free_port())}) as app:
                page = app.page()
                checks = page.wait_for("Object.keys(window.pageChecks).length >= 8 && window.pageChecks")
                for name in ("bridge", "module script", "lazy chunk", "secure context", "random UUID",
                             "local storage", "echo", "version"):
                    with self.subTest(check=name):
                        self.assertTrue(checks[name]["ok"], checks[name])
                self.assertEqual(checks["module script"]["detail"], "tolvex://localhost/assets/main.js")
                self.assertEqual(page.run("return [document.characterSet, getComputedStyle(document.body)"
                                          ".backgroundColor, document.querySelector('header img').naturalWidth]"),
                                 ["UTF-8", "rgb(244, 246, 250)", 64])
                if SCREENSHOT:
                    page.screenshot(SCREENSHOT)

    def test_local_storage_survives_a_restart_in_the_programs_data_folder(self):
        with tw.Display() as display, tw.Home() as home:
            env = {"TOLVEX_PORT": str(tw.free_port())}
            storage = os.path.join(home.data_dir, "webview", "localstorage")
            marker = "tolvex-%s" % os.getpid()
            with page_program(display, home, env) as app:
                page = app.page()
                self.assertEqual(page.wait_for("window.pageChecks?.['local storage']")["detail"], "visit 1")
                page.run("localStorage.setItem('marker', arguments[0])", marker)
                # WebKit commits local storage in the background; wait until it is on disk.
                tw.wait_for(lambda: holds(storage, marker.encode("utf-16-le")), "local storage on disk")
                app.close_window()
                self.assertEqual(app.wait_exit(), 0)
            with page_program(display, home, env) as app:
                page = app.page()
                self.assertEqual(page.wait_for("window.pageChecks?.['local storage']")["detail"], "visit 2")
                self.assertEqual(page.run("return localStorage.getItem('marker')"), marker)
            # WebKit keeps its website data and caches in the program's folders only (the sandbox's
            # own run-time files under .cache/.flatpak are not website data).
            self.assertEqual(sorted(os.listdir(home.data_dir)), ["media-assets", "webview"])
            data_names = {"localstorage", "WebKitCache", "CacheStorage", "hsts-storage.sqlite", "databases",
                          "indexeddb", "mediakeys", "storage", "cookies.sqlite", "serviceworkers"}
            webkit_places = [f for f in home.files() if os.path.basename(f) in data_names]
            self.assertIn(".local/share/app.tolvex.desktop/webview/localstorage", webkit_places)
            for place in webkit_places:
                self.assertTrue(place.startswith((".local/share/app.tolvex.desktop/webview/",
                                                  ".cache/app.tolvex.desktop/webview/")), place)

    def test_clipboard_writes_reach_the_desktop(self):
        with tw.Display() as display, tw.Home() as home:
            with page_program(display, home, {"TOLVEX_PORT": str(tw.free_port())}) as app:
                page = app.page()
                page.wait_for("window.pageChecks?.echo")
                page.click("#copy")
                self.assertEqual(page.wait_for("window.pageChecks?.clipboard")["ok"], True)
                self.assertEqual(tw.wait_for(lambda: display.clipboard(), "the clipboard"), "Tolvex \u2713")

    def test_media_from_the_lan_server_displays(self):
        with tw.Display() as display, tw.Home() as home:
            os.makedirs(os.path.join(home.data_dir, "media-assets", "clips"))
            shutil.copy(os.path.join(MEDIA, "tile.png"), os.path.join(home.data_dir, "media-assets"))
            shutil.copy(os.path.join(MEDIA, "clip.webm"), os.path.join(home.data_dir, "media-assets", "clips"))
            with page_program(display, home, {"TOLVEX_PORT": str(tw.free_port())}) as app:
                port = app.port
                page = app.page()
                page.wait_for("window.pageChecks?.echo")
                tw.wait_for(lambda: tw.port_open(port), "the LAN server")
                media = page.run_async("""
                    const base = 'http://127.0.0.1:' + arguments[0] + '/media/';
                    const img = new Image();
                    img.src = base + 'tile.png';
                    document.body.append(img);
                    const video = document.createElement('video');
                    video.muted = true;
                    video.src = base + 'clips/clip.webm';
                    document.body.append(video);
                    const loaded = (el, event) => new Promise((resolve) => {
                      el.addEventListener(event, () => resolve(true), {once: true});
                      el.addEventListener('error', () => resolve(false), {once: true});
                    });
                    const [image, clip] = await Promise.all([loaded(img, 'load'), loaded(video, 'loadeddata')]);
                    done({image, size: [img.naturalWidth, img.naturalHeight], clip,
                          frame: [video.videoWidth, video.videoHeight]});""", port)
                self.assertEqual(media, {"image": True, "size": [40, 30], "clip": True, "frame": [64, 48]})


if __name__ == "__main__":
    unittest.main()
