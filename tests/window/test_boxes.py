"""The page's alerts and confirmations in the window's own box: titled "Tolvex", transient for and
modal to the window, the page waiting for its answer. The keys go to the box itself on the X
display, as a user's would; WebDriver's own prompt commands are never used. WebKitWebDriver sees
the box as an open prompt and answers every command sent meanwhile with "unexpected alert open"
(leaving the box alone), so none is sent until the box has closed.

The box takes the page's light or dark look: the editor's theme (its toggle, or the system's
preference while none is stored) decides how light the box's own pixels are.

With TOLVEX_SCREENSHOT_DIR set, the display is pictured there with each kind of box open
(box-confirm.png over the editor's Variables view, box-confirm-test-page.png, box-alert.png, and
box-look-<system>-<page>.png over the editor in each look)."""

import ctypes
import ctypes.util
import json
import os
import signal
import struct
import subprocess
import unittest
import zlib

import tolvex_window as tw
from test_recovery import web_processes

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")

QUESTION = 'Delete script "Nightly backup"? Linked button actions will be cleared.'


def page_program(display, home):
    return tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True,
                     binary=tw.TEST_PAGE_BINARY)


def ask(page, call):
    """Starts `call` (confirm(...) or alert(...)) in the page once this command has returned, so
    that no WebDriver command is under way while the box is open; its answer lands in
    window.boxAnswer."""
    page.run("window.boxAnswer = undefined;"
             "setTimeout(() => { const answer = %s; window.boxAnswer = {answer: answer ?? null}; }, 0)" % call)


def open_box(app, main):
    """The program's one visible window besides the main window."""
    return tw.wait_for(lambda: [w for w in app.display.visible_windows(app.process.pid) if w != main],
                       "the box")[0]


def press(display, window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=display.child_env(), check=True)
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(keys), env=display.child_env(), check=True)


def gone(app, window):
    return tw.wait_for(lambda: window not in app.display.visible_windows(app.process.pid), "the box to close")


def screen_pixels(display, x, y, width, height):
    """The RGB bytes of a rectangle of the display, row by row, read with XGetImage (24-bit Xvfb:
    four bytes a pixel, BGRX)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    dpy = x11.XOpenDisplay(display.display.encode())
    image = XImage.from_address(x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), x, y, width, height,
                                              0xFFFFFFFF, 2))  # ZPixmap
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = []
    for row in range(height):
        line = raw[row * image.bytes_per_line:row * image.bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    x11.XCloseDisplay(dpy)
    return rows


def picture(display, path):
    """A PNG of the whole display."""
    width, height = display.size
    rows = b"".join(b"\0" + row for row in screen_pixels(display, 0, 0, width, height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def box_lightness(display, window):
    """The mean lightness (0 dark to 255 light) of a window's pixels on the display: its background
    makes most of them."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=display.child_env(), capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    rows = screen_pixels(display, x, y, int(values["Width"]), int(values["Height"]))
    pixels = b"".join(rows)
    return sum(pixels) / len(pixels)


def painted(page):
    """Once the page's latest changes are drawn: two frames later."""
    page.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")


def user_variables(home):
    text = home.read(home.config_dir, "variables.json")
    return [v["name"] for v in json.loads(text)["userVariables"]] if text else []


class BoxTest(unittest.TestCase):
    def test_a_confirmation_asks_in_the_windows_own_box_and_gives_the_page_its_answer(self):
        with tw.Display() as display, tw.Home() as home, page_program(display, home) as app:
            page = app.page()
            page.wait_for("window.pageChecks?.echo")
            main = app.window_id()
            painted(page)
            # OK is the default button; Shift+Tab goes from it to Cancel.
            for keys, answer in ((["Return"], True), (["shift+Tab", "Return"], False), (["Escape"], False)):
                with self.subTest(keys=keys):
                    ask(page, "confirm(%s)" % json.dumps(QUESTION))
                    box = open_box(app, main)
                    props = display.xprop(box, "WM_NAME", "_NET_WM_NAME", "WM_TRANSIENT_FOR", "_NET_WM_STATE",
                                          "_NET_WM_WINDOW_TYPE")
                    self.assertIn('WM_NAME(STRING) = "Tolvex"', props)
                    self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Tolvex"', props)
                    self.assertIn("WM_TRANSIENT_FOR(WINDOW): window id # %s" % hex(main), props)
                    self.assertIn("_NET_WM_STATE_MODAL", props)
                    self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", props)
                    if SCREENSHOT_DIR and answer:
                        picture(display, os.path.join(SCREENSHOT_DIR, "box-confirm-test-page.png"))
                    press(display, box, *keys)
                    gone(app, box)
                    self.assertEqual(page.wait_for("window.boxAnswer"), {"answer": answer})

    def test_an_alert_shows_the_same_box_and_the_page_goes_on_once_it_is_closed(self):
        with tw.Display() as display, tw.Home() as home, page_program(display, home) as app:
            page = app.page()
            page.wait_for("window.pageChecks?.echo")
            main = app.window_id()
            painted(page)
            for key in ("Return", "Escape"):
                with self.subTest(key=key):
                    ask(page, "alert('The layout was saved.')")
                    box = open_box(app, main)
                    self.assertIn('WM_NAME(STRING) = "Tolvex"', display.xprop(box, "WM_NAME"))
                    if SCREENSHOT_DIR and key == "Return":
                        picture(display, os.path.join(SCREENSHOT_DIR, "box-alert.png"))
                    press(display, box, key)
                    gone(app, box)
                    self.assertEqual(page.wait_for("window.boxAnswer"), {"answer": None})

    def test_deleting_a_variable_in_the_editor_asks_in_the_box_and_only_ok_deletes_it(self):
        with tw.Display() as display, tw.Home() as home:
            os.makedirs(home.config_dir)
            with open(os.path.join(home.config_dir, "variables.json"), "w") as f:
                json.dump({"version": 1, "userVariables": [{"name": "MODE", "value": "focus"},
                                                            {"name": "MIC", "value": "on"}]}, f)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                page.wait_for("document.querySelector('.desktop-shell')")
                main = app.window_id()
                page.click(".desktop-sidebar__entries li:nth-child(6) button")  # Variables
                page.wait_for("document.querySelector('.variables-tabs__tab:nth-child(2)')")
                page.click(".variables-tabs__tab:nth-child(2)")  # User Vars
                page.wait_for("document.querySelector('[aria-label=\"Delete MODE\"]')")
                # The page draws nothing while it waits in confirm(): the tab's transition ends first.
                page.wait_for("document.getAnimations().length === 0")
                painted(page)
                delete = "setTimeout(() => document.querySelector('[aria-label=\"Delete MODE\"]').click(), 0)"
                page.run(delete)
                box = open_box(app, main)
                self.assertIn('WM_NAME(STRING) = "Tolvex"', display.xprop(box, "WM_NAME"))
                if SCREENSHOT_DIR:
                    picture(display, os.path.join(SCREENSHOT_DIR, "box-confirm.png"))
                press(display, box, "Escape")
                gone(app, box)
                # Cancelled: nothing was sent, and the page answers again.
                painted(page)
                self.assertEqual(user_variables(home), ["MODE", "MIC"])
                page.run(delete)
                box = open_box(app, main)
                press(display, box, "Return")
                gone(app, box)
                tw.wait_for(lambda: user_variables(home) == ["MIC"], "MODE deleted (got %r)" % user_variables(home))
                page.wait_for("!document.querySelector('[aria-label=\"Delete MODE\"]')")

    def test_the_box_takes_the_pages_light_or_dark_look(self):
        # (the system's look, then the page's look for each box: first as it starts, then after
        # each press of the theme toggle)
        for system, looks in (("light", ["light", "dark", "light"]), ("dark", ["dark", "light"])):
            with self.subTest(system=system), tw.Display() as display, tw.Home() as home:
                if system == "dark":
                    settings = os.path.join(home.env["XDG_CONFIG_HOME"], "gtk-3.0")
                    os.makedirs(settings)
                    with open(os.path.join(settings, "settings.ini"), "w") as f:
                        f.write("[Settings]\ngtk-application-prefer-dark-theme=true\n")
                with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                    page = app.page()
                    page.wait_for("document.querySelector('.desktop-shell')")
                    main = app.window_id()
                    for n, look in enumerate(looks):
                        if n > 0:
                            page.click(".desktop-sidebar__theme")
                        # With nothing stored, the page follows the system's preference.
                        page.wait_for("document.documentElement.dataset.theme === %r" % look)
                        page.wait_for("document.getAnimations().length === 0")
                        painted(page)
                        ask(page, "confirm(%s)" % json.dumps(QUESTION))
                        box = open_box(app, main)
                        self.assertIn('WM_NAME(STRING) = "Tolvex"', display.xprop(box, "WM_NAME"))
                        lightness = box_lightness(display, box)
                        if SCREENSHOT_DIR:
                            picture(display, os.path.join(SCREENSHOT_DIR, "box-look-%s-%s-%d.png" % (system, look, n)))
                        # Cancel is the way out in either look.
                        press(display, box, "Escape")
                        gone(app, box)
                        self.assertEqual(page.wait_for("window.boxAnswer"), {"answer": False})
                        if look == "dark":
                            self.assertLess(lightness, 100, "the box is light over a dark page")
                        else:
                            self.assertGreater(lightness, 160, "the box is dark over a light page")

    def test_a_box_whose_page_has_ended_closes_and_the_reloaded_page_can_ask_again(self):
        with tw.Display() as display, tw.Home() as home, page_program(display, home) as app:
            page = app.page()
            page.wait_for("window.pageChecks?.echo")
            main = app.window_id()
            ask(page, "confirm(%s)" % json.dumps(QUESTION))
            box = open_box(app, main)
            old = web_processes(app.process.pid)
            self.assertEqual(len(old), 1, old)
            os.kill(old[0], signal.SIGKILL)
            gone(app, box)
            app.wait_stderr("tolvex web process ended (crashed): reloading the page")

            page = app.page_after_web_process_end(page)
            page.wait_for("window.pageChecks?.echo")
            ask(page, "confirm(%s)" % json.dumps(QUESTION))
            box = open_box(app, main)
            press(display, box, "Return")
            gone(app, box)
            self.assertEqual(page.wait_for("window.boxAnswer"), {"answer": True})


if __name__ == "__main__":
    unittest.main()
