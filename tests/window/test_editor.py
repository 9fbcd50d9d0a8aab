"""The desktop editor in the real window: it opens on Home, Settings reads the version from the
framework, and the launch-at-login switch writes and removes the autostart entry. In the layout
editor, WebKit's own way with the focus: menus driven by the keys highlight their focused entry and
leave a ring on their button after Escape, a newly selected key's editor starts in view, and a
choice shows its whole text.

The program must embed the web application's build (make builds web/dist first); a program that
shows the window's test page instead fails. With TOLVEX_SCREENSHOT_DIR set, pictures of Home and
Settings, and of the layout editor's states, in both themes are written there."""

import os
import unittest

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")

# Which page the window shows: the editor's root, or the test page's checks.
WHICH_PAGE = ("return document.querySelector('.desktop-shell') ? 'editor'"
              " : (window.pageChecks ? 'test page' : null)")


def text_of(page, selector):
    return page.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)


# WebDriver's codes of the keys the menus answer.
DOWN, UP, END, ESCAPE = "\ue015", "\ue013", "\ue010", "\ue00c"


def press(page, *keys):
    """Presses keys one after another as the keyboard would, wherever the focus is (no element is
    focused first, unlike Page.send_keys)."""
    steps = [step for key in keys for step in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]
    page._call("POST", page.prefix + "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})


def steps(count, action):
    return [{"delayMs": 100 * n, "action": action} for n in range(count)]


def plain_key(label, action=None):
    return {"label": label, "action": action or {"type": "none"},
            "style": {"backgroundColor": "", "backgroundMediaUrl": "", "titleHorizontalAlign": "center",
                      "titleVerticalAlign": "center", "titleFontSize": 16}}


# A switch with five steps a side first, far taller in the key editor than the plain keys after it.
SWITCH = {"type": "multi_action_switch", "initialStateOn": False,
          "onSteps": steps(5, {"type": "open_url", "url": "https://tolvex.app"}),
          "offSteps": steps(5, {"type": "brightness_adjust", "delta": 10})}
DECK = {"version": 1, "activeLayoutId": "deck", "layouts": [
    {"id": "deck", "name": "Deck", "layout": {
        "version": 1, "columns": 4, "rows": 2, "style": {"backgroundColor": "", "backgroundMediaUrl": ""},
        "buttons": [plain_key("Switch", SWITCH)] + [plain_key("Key %d" % n) for n in range(2, 9)]}},
    {"id": "spare", "name": "Spare", "layout": {
        "version": 1, "columns": 2, "rows": 1, "style": {"backgroundColor": "", "backgroundMediaUrl": ""},
        "buttons": [plain_key("A"), plain_key("B")]}},
]}

# The focused element, and the backgrounds of the open menu's entries.
MENU_STATE = """
  const menu = document.querySelector('[role="menu"]');
  const focused = document.activeElement;
  return {focused: focused ? focused.textContent : null,
          backgrounds: menu ? Object.fromEntries([...menu.querySelectorAll('[role="menuitem"]')]
            .map((e) => [e.textContent, getComputedStyle(e).backgroundColor])) : null};"""
RING = """
  const e = document.activeElement, style = getComputedStyle(e);
  return {label: e.getAttribute('aria-label') || e.textContent, outline: style.outlineStyle, width: style.outlineWidth};"""
# Where the key editor, its "Function" tab and the deck stand in the window.
PLACES = """
  const top = (selector) => document.querySelector(selector).getBoundingClientRect().top;
  const tab = [...document.querySelectorAll('.key-editor__tab')].find((t) => t.textContent === 'Function');
  return {editor: top('.key-editor'), deck: top('.deck-preview'), tab: tab.getBoundingClientRect().top,
          tabBottom: tab.getBoundingClientRect().bottom, height: innerHeight,
          title: document.querySelector('.key-editor__title').textContent};"""


class EditorTest(unittest.TestCase):
    def test_home_then_settings_with_the_version_and_launch_at_login(self):
        with tw.Display() as display, tw.Home() as home:
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                shown = tw.wait_for(lambda: page.run(WHICH_PAGE), "the editor or the test page")
                self.assertEqual(shown, "editor", "tolvex embeds the window's test page, not web/dist")

                page.wait_for("document.querySelector('.desktop-content h1')?.textContent === 'Home'")
                if SCREENSHOT_DIR:
                    self._pictures(page, "home")

                page.click(".desktop-sidebar__entries li:last-child button")
                page.wait_for("document.querySelector('.desktop-content h1')?.textContent === 'Settings'")
                page.wait_for("[...document.querySelectorAll('.settings-fact')]"
                              ".some((e) => e.textContent === 'Current version: 1.0.9')")
                if SCREENSHOT_DIR:
                    self._pictures(page, "settings")

                entry = os.path.join(home.env["XDG_CONFIG_HOME"], "autostart", "tolvex.desktop")
                self.assertFalse(os.path.exists(entry))
                self.assertEqual(text_of(page, ".settings-switch__state"), "Disabled")
                page.click(".settings-switch__state")
                page.wait_for("document.querySelector('.settings-switch__state').textContent === 'Enabled'")
                self.assertTrue(page.run("return document.querySelector('.settings-switch__input').checked"))
                self.assertIn("Exec=", home.read(entry))
                page.click(".settings-switch__state")
                page.wait_for("document.querySelector('.settings-switch__state').textContent === 'Disabled'")
                self.assertFalse(os.path.exists(entry))
                self.assertNotIn("startup preference", text_of(page, ".alert-section") or "")

    def test_layout_editor_menus_show_their_focus_the_key_editor_stays_in_view_and_choices_show_whole(self):
        with tw.Display() as display, tw.Home() as home:
            home.write_config("grid-layout.json", DECK)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                self.assertEqual(tw.wait_for(lambda: page.run(WHICH_PAGE), "the editor or the test page"), "editor")
                page.click(".desktop-sidebar__entries li:nth-child(2) button")
                page.wait_for("!!document.querySelector('.layout-card')")
                page.click(".layout-card")
                page.wait_for("document.querySelectorAll('.deck-preview__key').length === 8")

                # The layout options, opened by a click, then the keys.
                page.click(".layout-editor__options button")
                page.wait_for("!!document.querySelector('[role=menu]')")
                self.assertIsNone(page.run("return document.querySelector('.layout-editor__options button').getAttribute('title')"))
                for keys, focused in (((DOWN,), "Rename"), ((DOWN,), "Change Grid Size"), ((DOWN,), "Delete"),
                                      ((UP,), "Change Grid Size")):
                    press(page, *keys)
                    self.assert_highlighted(page, focused)
                self.pictures(page, "menu-focused")
                press(page, ESCAPE)
                page.wait_for("!document.querySelector('[role=menu]')")
                self.assertEqual(page.run(RING), {"label": "Layout options", "outline": "solid", "width": "2px"})
                self.pictures(page, "menu-escaped")

                # The deck's background menu: Up from no entry reaches the last.
                page.click(".layout-editor__visuals .menu-button button")
                page.wait_for("!!document.querySelector('[role=menu]')")
                press(page, UP)
                self.assert_highlighted(page, "Media")
                press(page, UP)
                self.assert_highlighted(page, "Color")
                self.pictures(page, "background-menu-focused")
                press(page, ESCAPE)
                page.wait_for("!document.querySelector('[role=menu]')")
                self.assertEqual(page.run(RING)["outline"], "solid")

                # The switch's key editor, scrolled to its last step; then the next key's, shorter.
                page.click('.deck-preview__key[data-index="0"]')
                page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button 1'")
                page.click(".key-editor__tab:nth-child(2)")
                page.wait_for("document.querySelectorAll('.step-card').length === 10")
                field = page.run("""
                  const select = [...document.querySelectorAll('.key-editor .select-field')]
                    .find((f) => f.querySelector('label').textContent === 'Initial switch state');
                  select.scrollIntoView({block: 'center'});
                  const face = select.querySelector('.select-field__face');
                  const box = select.querySelector('select').getBoundingClientRect(), text = face.getBoundingClientRect();
                  return {text: face.textContent, cut: face.scrollWidth > face.clientWidth,
                          inside: text.left >= box.left && text.right <= box.right && text.top >= box.top && text.bottom <= box.bottom};""")
                self.assertEqual(field, {"text": "Off (first press executes ON sequence)", "cut": False, "inside": True})
                self.pictures(page, "initial-switch-state")
                scrolled = page.run("const s = document.scrollingElement; s.scrollTop = s.scrollHeight; return s.scrollTop")
                self.assertGreater(scrolled, 1000)
                before = page.run(PLACES)
                self.assertLess(before["editor"], -1000)
                page.click('.deck-preview__key[data-index="1"]')
                page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button 2'")
                after = page.run(PLACES)
                self.assertEqual(after["deck"], before["deck"], after)
                self.assertLess(abs(after["editor"] - after["deck"]), 1, after)
                self.assertGreaterEqual(after["tab"], 0, after)
                self.assertLessEqual(after["tabBottom"], after["height"], after)
                self.pictures(page, "editor-in-view")

    def assert_highlighted(self, page, focused):
        """The entry with the focus has a background of its own; the others share one."""
        state = page.run(MENU_STATE)
        self.assertEqual(state["focused"], focused, state)
        others = {colour for label, colour in state["backgrounds"].items() if label != focused}
        self.assertEqual(len(others), 1, state)
        self.assertNotIn(state["backgrounds"][focused], others, state)

    def pictures(self, page, state):
        """The window in the current theme, then in the other one, and back; the theme is switched
        by a script, so an open menu stays open and the focus where it is."""
        if not SCREENSHOT_DIR:
            return
        for _ in range(2):
            theme = page.run("return document.documentElement.dataset.theme")
            page.screenshot(os.path.join(SCREENSHOT_DIR, "window-%s-%s.png" % (state, theme)))
            page.run("document.querySelector('.desktop-sidebar__theme').click(); return true")
            page.wait_for("document.documentElement.dataset.theme !== %r" % theme)

    def _pictures(self, page, view):
        """The view in the current theme, then in the other one, and back."""
        for _ in range(2):
            theme = page.run("return document.documentElement.dataset.theme")
            page.screenshot(os.path.join(SCREENSHOT_DIR, "window-%s-%s.png" % (view, theme)))
            page.click(".desktop-sidebar__theme")
            page.wait_for("document.documentElement.dataset.theme !== %r" % theme)


if __name__ == "__main__":
    unittest.main()
