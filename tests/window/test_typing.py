"""Typing in the real window with the display's own input (xdotool, as a user's keyboard and mouse),
then leaving at once: every key typed before a click reaches the page before the click.

The page is held busy on each key (a listener that takes a while over every keydown), so that the
keys are typed faster than the page takes them and queue up in the window: that is where a click
could overtake them. The busy listener only makes the queue certain; nothing here measures time.

With TOLVEX_SCREENSHOT_DIR set, the Home view after the leave and the key editor with the saved
label are pictured there (typing-left.png, typing-saved-label.png)."""

import json
import os
import subprocess
import tempfile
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


def centre(page, element_script):
    """The centre of an element, in the window's own coordinates (the page fills the window)."""
    x, y = page.run("const r = (%s).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
                    % element_script)
    return int(x), int(y)


def xdotool_script(display, lines):
    """Runs xdotool commands one after the other in one process, so that each follows the last at once."""
    with tempfile.NamedTemporaryFile("w", suffix=".xdo", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    try:
        subprocess.run(["xdotool", f.name], env=display.child_env(), check=True, timeout=tw.DEADLINE)
    finally:
        os.unlink(f.name)


class TypingTest(unittest.TestCase):
    def test_a_label_typed_and_left_at_once_is_saved_whole(self):
        with tw.Display() as display, tw.Home() as home:
            seed(home)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                tw.wait_for(lambda: heading(page) == "Home", "Home")
                window = app.window_id()
                page.run(SIDEBAR_ENTRY % "'Layouts'" + ".click()")
                tw.wait_for(lambda: heading(page) == "Layouts", "the Layouts view")
                page.click(".layout-card")
                page.wait_for("document.querySelector('.deck-preview')")
                page.click('.deck-preview__key[data-index="%d"]' % KEY)
                page.wait_for("document.querySelector(%s)" % json.dumps(LABEL_FIELD))
                page.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
                field = centre(page, "document.querySelector(%s)" % json.dumps(LABEL_FIELD))
                home_entry = centre(page, SIDEBAR_ENTRY % "'Home'")
                page.run(BUSY_PAGE)

                subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=display.child_env(), check=True)
                xdotool_script(display, [
                    "mousemove --window %d %d %d" % (window, field[0], field[1]), "click 1",
                    "key ctrl+a BackSpace",
                    "type --delay 30 'Quick Edit'",
                    "mousemove --window %d %d %d" % (window, home_entry[0], home_entry[1]), "click 1"])

                # Leaving sends the label first; a label cut to nothing is refused and the editor stays.
                left = tw.wait_for(lambda: heading(page) == "Home" and "home" or
                                   page.run("return document.querySelector('.desktop-content .status-line--error')?.textContent"),
                                   "the Home view or the editor's error")
                if SCREENSHOT_DIR:
                    page.screenshot(os.path.join(SCREENSHOT_DIR, "typing-left.png"))
                self.assertEqual(left, "home")
                self.assertEqual(saved_label(home, KEY), "Quick Edit")
                # The window's probe key never reached the page's own listeners, nor did any key come
                # after the click: the entry it focused shows no keyboard focus ring.
                self.assertEqual(page.run("return window.__typed.probes"), 0)
                self.assertFalse(page.run("return document.activeElement.matches(':focus-visible')"))

                if SCREENSHOT_DIR:
                    page.run(SIDEBAR_ENTRY % "'Layouts'" + ".click()")
                    tw.wait_for(lambda: heading(page) == "Layouts", "the Layouts view")
                    page.click(".layout-card")
                    page.click('.deck-preview__key[data-index="%d"]' % KEY)
                    page.wait_for("document.querySelector(%s)?.value === 'Quick Edit'" % json.dumps(LABEL_FIELD))
                    page.screenshot(os.path.join(SCREENSHOT_DIR, "typing-saved-label.png"))


if __name__ == "__main__":
    unittest.main()
