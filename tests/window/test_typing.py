"""Typing in the real window with the display's own input (xdotool, as a user's keyboard and mouse),
then leaving at once: every key typed before a click reaches the page before the click, once, and
every key typed after a click after it; with and without an input method, and beside a busy page.

Where a fault needs a queue, the test makes it certain instead of hoping for one: the page is held
busy on its keys or on a press (a listener that takes a while), or IBus is stopped while the keys
and the click go in, so that its copies of the keys come only after the window holds the click.
Nothing here measures time.

With TOLVEX_SCREENSHOT_DIR set, the Home view after the leave and the key editor with the saved
label are pictured there (typing-left.png, typing-saved-label.png)."""

import contextlib
import json
import os
import subprocess
import types
import unittest

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")

LABEL_FIELD = '.key-editor input[placeholder="Button label"]'
SIDEBAR_ENTRY = "[...document.querySelectorAll('.desktop-sidebar__entries button')].find((b) => b.textContent.trim() === %s)"
KEY = 2

# Each keydown keeps the page busy for a while, longer than the typing's 30 ms between keys.
BUSY_PAGE = """
  window.__typed = {probes: 0};
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Unidentified') window.__typed.probes += 1;
    const end = performance.now() + 120;
    while (performance.now() < end);
  }, true);
"""

# The first keydown keeps the page busy for seconds on end.
BUSY_FIRST_KEY = """
  let first = true;
  document.addEventListener('keydown', () => {
    if (!first) return;
    first = false;
    const end = performance.now() + 4000;
    while (performance.now() < end);
  }, true);
"""

# Each press keeps the page busy for a while.
BUSY_PRESS = """
  document.addEventListener('pointerdown', () => {
    const end = performance.now() + 600;
    while (performance.now() < end);
  }, true);
"""

# Every key and pointer event the page's own listeners get, in order, as [type, key].
RECORDER = """
  window.__events = [];
  for (const type of ['keydown', 'keyup', 'pointerdown', 'pointerup', 'click'])
    window.addEventListener(type, (event) => window.__events.push([type, event.key || '']), true);
"""

# What "key ctrl+a BackSpace", "type 'Quick Edit'" and "key Tab" press, in order.
TYPED = ["Control", "a", "Backspace", "Shift", "Q", "u", "i", "c", "k", " ", "Shift", "E", "d", "i", "t", "Tab"]


def seed(home):
    style = {"backgroundColor": "", "backgroundMediaUrl": "", "titleHorizontalAlign": "center",
             "titleVerticalAlign": "center", "titleFontSize": 16}
    keys = [{"label": "Key %d" % (i + 1), "action": {"type": "none"}, "style": style} for i in range(8)]
    store = {"version": 1, "activeLayoutId": "deck",
             "layouts": [{"id": "deck", "name": "Typing Deck",
                          "layout": {"version": 1, "columns": 4, "rows": 2,
                                     "style": {"backgroundColor": "", "backgroundMediaUrl": ""}, "buttons": keys}}]}
    home.write_config("grid-layout.json", store)


def saved_label(home, index):
    store = json.loads(home.read(home.config_dir, "grid-layout.json"))
    return store["layouts"][0]["layout"]["buttons"][index]["label"]


def heading(page):
    return page.run("return document.querySelector('.desktop-content h1')?.textContent")


def open_key_editor(page):
    """Opens the layout editor on KEY from any view; returns the centres of its label field and of "Home"."""
    tw.wait_for(lambda: heading(page), "the first view")
    if heading(page) != "Home":
        page.run(SIDEBAR_ENTRY % "'Home'" + ".click()")
        tw.wait_for(lambda: heading(page) == "Home", "the Home view")
    page.run(SIDEBAR_ENTRY % "'Layouts'" + ".click()")
    tw.wait_for(lambda: heading(page) == "Layouts", "the Layouts view")
    page.click(".layout-card")
    page.wait_for("document.querySelector('.deck-preview')")
    page.click('.deck-preview__key[data-index="%d"]' % KEY)
    page.wait_for("document.querySelector(%s)" % json.dumps(LABEL_FIELD))
    page.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
    return page.centre("document.querySelector(%s)" % json.dumps(LABEL_FIELD)), page.centre(SIDEBAR_ENTRY % "'Home'")


def focus(display, window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=display.child_env(), check=True)


@contextlib.contextmanager
def key_editor(method_of=lambda display, home: tw.no_input_method()):
    """The program on the seeded deck, with an input method from method_of(display, home) (none by
    default), the key editor open on KEY and the window focused. Yields its display, home, method,
    app, page, window, and the centres of the label field and of "Home" (field, home_entry)."""
    with tw.Display() as display, tw.Home() as home:
        seed(home)
        with method_of(display, home) as method:
            env = {"TOLVEX_PORT": str(tw.free_port())}
            env.update(method.env)
            with tw.Tolvex(display, home, env=env, automation=True) as app:
                page = app.page()
                window = app.window_id()
                field, home_entry = open_key_editor(page)
                focus(display, window)
                yield types.SimpleNamespace(display=display, home=home, method=method, app=app, page=page,
                                            window=window, field=field, home_entry=home_entry)


def move(window, point):
    return "mousemove --window %d %d %d" % (window, point[0], point[1])


def wait_left(page):
    """Leaving sends the label first; a label cut to nothing is refused and the editor stays."""
    return tw.wait_for(lambda: heading(page) == "Home" and "home" or
                       page.run("return document.querySelector('.desktop-content .status-line--error')?.textContent"),
                       "the Home view or the editor's error")


def split_at_last_press(events):
    """The page's key events before the last pointer press, and those after it."""
    last = max(i for i, e in enumerate(events) if e[0] == "pointerdown")
    keys = lambda part: [e for e in part if e[0].startswith("key")]  # noqa: E731
    return keys(events[:last]), keys(events[last:])


class TypingTest(unittest.TestCase):
    def test_a_label_typed_and_left_at_once_is_saved_whole(self):
        with key_editor() as e:
            e.page.run(BUSY_PAGE)
            e.display.xdotool([move(e.window, e.field), "click 1", "key ctrl+a BackSpace",
                               "type --delay 30 'Quick Edit'", move(e.window, e.home_entry), "click 1"])

            left = wait_left(e.page)
            if SCREENSHOT_DIR:
                e.page.screenshot(os.path.join(SCREENSHOT_DIR, "typing-left.png"))
            self.assertEqual(left, "home")
            self.assertEqual(saved_label(e.home, KEY), "Quick Edit")
            # The window's probe key never reached the page's own listeners, nor did any key come
            # after the click: the entry it focused shows no keyboard focus ring.
            self.assertEqual(e.page.run("return window.__typed.probes"), 0)
            self.assertFalse(e.page.run("return document.activeElement.matches(':focus-visible')"))

            if SCREENSHOT_DIR:
                open_key_editor(e.page)
                e.page.wait_for("document.querySelector(%s)?.value === 'Quick Edit'" % json.dumps(LABEL_FIELD))
                e.page.screenshot(os.path.join(SCREENSHOT_DIR, "typing-saved-label.png"))

    def keys_before_a_click(self, method_of):
        """A label typed (Control+A, Backspace, a Shift for each capital, Tab at the end) and left
        with a click on "Home", the input method (if any) stopped until the window holds the click."""
        with key_editor(method_of) as e:
            e.page.run(RECORDER)
            e.display.xdotool([move(e.window, e.field), "click 1"])
            e.page.wait_for("document.activeElement?.matches(%s)" % json.dumps(LABEL_FIELD))
            if e.method.env:
                tw.wait_for(lambda: e.method.used_by(e.app.process.pid), "the program to use IBus")

            width, height = e.display.geometry(e.window)
            with e.method.paused():
                # A window that takes a new size has taken the click before it.
                e.display.xdotool(["key ctrl+a BackSpace", "type 'Quick Edit'", "key Tab",
                                   move(e.window, e.home_entry), "click 1",
                                   "windowsize %d %d %d" % (e.window, width + 1, height)])
                e.page.wait_for("innerWidth === %d" % (width + 1))

            self.assertEqual(wait_left(e.page), "home")
            self.assertEqual(saved_label(e.home, KEY), "Quick Edit")
            before, after = split_at_last_press(e.page.run("return window.__events"))
            self.assertEqual([k[1] for k in before if k[0] == "keydown"], TYPED)
            self.assertEqual(len([k for k in before if k[0] == "keyup"]), len(TYPED))
            self.assertEqual(after, [])
            self.assertFalse(e.page.run("return document.activeElement.matches(':focus-visible')"))

    def test_keys_typed_before_a_click_reach_the_page_first_and_once_without_an_input_method(self):
        self.keys_before_a_click(lambda display, home: tw.no_input_method())

    def test_keys_typed_before_a_click_reach_the_page_first_and_once_with_ibus(self):
        self.keys_before_a_click(tw.InputMethod)

    def test_keys_ibus_holds_while_the_focus_leaves_the_field_reach_the_page_before_a_click(self):
        """As a Tab's press moves the focus while IBus still holds its release: the window's probe
        then passes no input method, and cannot answer for the keys IBus holds."""
        with key_editor(tw.InputMethod) as e:
            e.page.run(RECORDER)
            e.display.xdotool([move(e.window, e.field), "click 1"])
            e.page.wait_for("document.activeElement?.matches(%s)" % json.dumps(LABEL_FIELD))
            tw.wait_for(lambda: e.method.used_by(e.app.process.pid), "the program to use IBus")
            width, height = e.display.geometry(e.window)
            with e.method.paused():
                # A window that takes a new size has handed the keys before it to IBus.
                e.display.xdotool(["type xyz", "windowsize %d %d %d" % (e.window, width + 1, height)])
                e.page.wait_for("innerWidth === %d" % (width + 1))
                e.page.run_async(SIDEBAR_ENTRY % "'Home'" + ".focus();"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
                e.display.xdotool([move(e.window, e.home_entry), "click 1",
                                   "windowsize %d %d %d" % (e.window, width, height)])
                e.page.wait_for("innerWidth === %d" % width)

            # The click into the field, then the one on "Home".
            events = e.page.wait_for("window.__events.filter((e) => e[0] === 'keyup').length >= 3 &&"
                                     " window.__events.filter((e) => e[0] === 'click').length >= 2 && window.__events")
            before, after = split_at_last_press(events)
            self.assertEqual([k[1] for k in before if k[0] == "keydown"], ["x", "y", "z"])
            self.assertEqual(after, [])

    def test_a_page_busy_for_seconds_loses_nothing(self):
        with key_editor() as e:
            e.page.run(BUSY_FIRST_KEY)
            e.display.xdotool([move(e.window, e.field), "click 1", "key ctrl+a BackSpace", "type 'Quick Edit'",
                               move(e.window, e.home_entry), "click 1"])
            self.assertEqual(wait_left(e.page), "home")
            self.assertEqual(saved_label(e.home, KEY), "Quick Edit")

    def test_keys_typed_right_after_a_click_reach_the_page_after_it(self):
        with key_editor() as e:
            e.display.xdotool([move(e.window, e.field), "click 1"])
            e.page.wait_for("document.activeElement?.matches(%s)" % json.dumps(LABEL_FIELD))
            e.page.run(RECORDER)
            e.page.run(BUSY_PRESS)
            # Apart from the first click, so that this one is no double click.
            e.display.xdotool([move(e.window, (e.field[0] + 40, e.field[1])), "click 1", "type xyz"])
            events = e.page.wait_for("window.__events.length >= 9 && window.__events")
            self.assertEqual([k[0] for k in events], ["pointerdown", "pointerup", "click"] + ["keydown", "keyup"] * 3)
            self.assertIn("xyz", e.page.run("return document.querySelector(%s).value" % json.dumps(LABEL_FIELD)))


if __name__ == "__main__":
    unittest.main()
