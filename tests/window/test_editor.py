"""The desktop editor in the real window: it opens on Home, Settings reads the version from the
framework, and the launch-at-login switch writes and removes the autostart entry. In the layout
editor, WebKit's own way with the focus and tooltips: the layout options' tooltip leaves nothing over
their menu, menus highlight the entry under the pointer and
the one the keys moved to and leave a ring on their button after Escape, a newly selected key's
editor starts in view, and a choice shows its whole text. A layout that a smart-layout rule made
active after a phone's press shows as the active one in every place, with the edit in progress
left as it was.

The program must embed the web application's build (make builds web/dist first); a program that
shows the window's test page instead fails. With TOLVEX_SCREENSHOT_DIR set, pictures of Home and
Settings, and of the layout editor's states, in both themes are written there."""

import json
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


def pointer(page, *actions):
    """Moves or presses the mouse as the user would."""
    page._call("POST", page.prefix + "/actions", {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(actions)}]})


def centre(page, selector):
    """The middle of the first element the selector finds, in the window's coordinates."""
    return page.run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                    " return {x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2)}", selector)


def tooltip_windows(display, app):
    """The tooltips GTK shows for the program's window (WebKit's tooltips of title attributes)."""
    return [window for window in display.visible_windows(app.process.pid)
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in display.xprop(window, "_NET_WM_WINDOW_TYPE")]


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


def set_mode(value):
    return {"type": "set_variable", "name": "MODE", "value": value}


def deck(layout_id, name, keys):
    return {"id": layout_id, "name": name, "layout": {
        "version": 1, "columns": len(keys), "rows": 1, "style": {"backgroundColor": "", "backgroundMediaUrl": ""},
        "buttons": keys}}


# A phone's "Night" press sets MODE, and the rule makes "Night" the active layout.
NIGHT_DECKS = {"version": 1, "activeLayoutId": "desk", "layouts": [
    deck("desk", "Desk", [plain_key("Night", set_mode("night")), plain_key("Lamp")]),
    deck("night", "Night", [plain_key("Day", set_mode("day")), plain_key("Moon")]),
]}
NIGHT_RULES = {"version": 1, "enabled": True, "fallbackLayoutId": "default", "rules": [
    {"id": "rule-night", "appMatcher": "night", "layoutId": "night", "browserTabUrlRegex": "",
     "userVariableName": "MODE", "enabled": True, "matchType": "equals", "source": "user_variable"}]}
PANEL_TOKEN = "NIGHT7"

# Every place the window shows the active layout in: the sidebar's runtime corner, the card with the
# "Active" pill (in the cards), the Auto Switching pill (in that view), and whether the open layout's
# "Set As Active" is offered (in its open menu).
SHOWN_ACTIVE = """
  const fact = [...document.querySelectorAll('.runtime-corner__fact')]
    .find((p) => p.textContent.startsWith('Active layout'));
  const pill = document.querySelector('.layout-card__pill');
  const chip = [...document.querySelectorAll('.smart-pill')].find((p) => p.textContent.startsWith('Active: '));
  const entry = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent === 'Set As Active');
  return {sidebar: fact ? fact.querySelector('strong').textContent : null,
          card: pill ? pill.closest('.layout-card').querySelector('.layout-card__name').textContent : null,
          chip: chip ? chip.textContent : null,
          setAsActive: entry ? (entry.disabled ? 'disabled' : 'offered') : null};"""

# The field labelled arguments[1] inside arguments[0], focused with the caret at its end; its text.
FOCUS_FIELD = """
  const label = [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.textContent === arguments[1]);
  const field = document.getElementById(label.htmlFor);
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  return field.value;"""
FIELD_TEXT = """
  const label = [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.textContent === arguments[1]);
  return label ? document.getElementById(label.htmlFor).value : null;"""


def layout_labels(phone):
    """The labels of the next layout the phone is sent."""
    while True:
        message = json.loads(phone.receive())
        if message["type"] == "grid/layout":
            return [key["label"] for key in message["payload"]["buttons"]]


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

                # A key selected, the pointer resting on the layout options: their tooltip shows, the
                # page's own (WebKit keeps a title's tooltip where it was until the pointer moves).
                page.click('.deck-preview__key[data-index="1"]')
                page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button 2'")
                pointer(page, {"type": "pointerMove", "origin": "viewport", **centre(page, ".layout-editor__options button")})
                page.wait_for("document.querySelector('.menu-button__tooltip')?.textContent === 'Layout options'")
                self.assertEqual(tooltip_windows(display, app), [])
                self.pictures(page, "layout-options-tooltip")
                # Opened by a click there: nothing stays over the menu, and the press, outside the key
                # editor, cleared the selection.
                pointer(page, {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})
                page.wait_for("!!document.querySelector('[role=menu]')")
                self.assertIsNone(page.run("return document.querySelector('.menu-button__tooltip')"))
                self.assertEqual(tooltip_windows(display, app), [])
                self.assertIsNone(page.run("return document.querySelector('.deck-preview__key--selected')?.dataset.index"))
                self.pictures(page, "menu-opened-under-the-pointer")
                # The pointer highlights the entry under it, before any key was pressed.
                pointer(page, {"type": "pointerMove", "origin": "viewport", **centre(page, "[role=menuitem]")})
                self.assert_highlighted(page, "Rename")
                # Then the keys.
                for keys, focused in (((DOWN,), "Change Grid Size"), ((DOWN,), "Delete"), ((UP,), "Change Grid Size")):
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

    def test_the_window_shows_the_active_layout_a_rule_switched_to_after_a_phones_press(self):
        with tw.Display() as display, tw.Home() as home:
            home.write_config("grid-layout.json", NIGHT_DECKS)
            home.write_config("smart-layout.json", NIGHT_RULES)
            home.write_config("lan-token.txt", PANEL_TOKEN)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                self.assertEqual(tw.wait_for(lambda: page.run(WHICH_PAGE), "the editor or the test page"), "editor")
                page.click(".desktop-sidebar__entries li:nth-child(2) button")
                page.wait_for("!!document.querySelector('.layout-card__pill')")
                self.assertEqual(page.run(SHOWN_ACTIVE), {"sidebar": "Desk", "card": "Desk", "chip": None, "setAsActive": None})

                # Desk open, a key's label edited and saved; then a new name typed in the rename
                # dialog and not saved yet: the edit in progress. Nothing is left to push.
                page.click(".layout-card")
                page.wait_for("document.querySelectorAll('.deck-preview__key').length === 2")
                page.click('.deck-preview__key[data-index="1"]')
                page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button 2'")
                self.assertEqual(page.run(FOCUS_FIELD, ".key-editor", "Label"), "Lamp")
                press(page, *" on")
                tw.wait_for(lambda: "Lamp on" in home.read(home.config_dir, "grid-layout.json"), "the label saved")
                page.wait_for("document.querySelector('.layout-editor__sync')?.textContent === 'Synced live'")
                page.click(".layout-editor__options button")
                page.wait_for("!!document.querySelector('[role=menu]')")
                page.click("[role=menuitem]")
                page.wait_for("document.querySelector('[role=dialog]')?.getAttribute('aria-label') === 'Rename layout'")
                self.assertEqual(page.run(FOCUS_FIELD, "[role=dialog]", "Layout name"), "Desk")
                press(page, *" room")

                phone = tw.WebSocket(app.port)
                try:
                    phone.send(json.dumps({"type": "auth", "token": PANEL_TOKEN}))
                    self.assertEqual(layout_labels(phone)[0], "Night")
                    phone.send(json.dumps({"type": "grid/press", "payload": {"index": 0, "trigger": "tap"}}))
                    tw.wait_for(lambda: layout_labels(phone)[0] == "Day", "the rule's Night layout on the phone")
                finally:
                    phone.close()
                # The window follows by itself, with nothing of its own sent meanwhile, and the name
                # being typed stays as it is.
                tw.wait_for(lambda: page.run(SHOWN_ACTIVE)["sidebar"] == "Night", "the sidebar showing Night")
                self.assertEqual(page.run(FIELD_TEXT, "[role=dialog]", "Layout name"), "Desk room")
                self.pictures(page, "active-followed-rename")
                page.run("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Save Name')"
                         ".click(); return true")
                tw.wait_for(lambda: "Desk room" in home.read(home.config_dir, "grid-layout.json"), "the name saved")
                saved = json.loads(home.read(home.config_dir, "grid-layout.json"))
                # The window's push kept the rule's choice.
                self.assertEqual(saved["activeLayoutId"], "night")
                # The options' press cleared the key's selection; the key keeps its label.
                page.click('.deck-preview__key[data-index="1"]')
                page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button 2'")
                self.assertEqual(page.run(FIELD_TEXT, ".key-editor", "Label"), "Lamp on")

                # "Set As Active" is offered for Desk again.
                page.click(".layout-editor__options button")
                page.wait_for("!!document.querySelector('[role=menu]')")
                self.assertEqual(page.run(SHOWN_ACTIVE)["setAsActive"], "offered")
                self.pictures(page, "active-followed-menu")
                press(page, ESCAPE)
                page.wait_for("!document.querySelector('[role=menu]')")

                page.click(".desktop-sidebar__entries li:nth-child(3) button")
                page.wait_for("[...document.querySelectorAll('.smart-pill')].some((p) => p.textContent.startsWith('Active: '))")
                self.assertEqual(page.run(SHOWN_ACTIVE)["chip"], "Active: Night")
                page.click(".desktop-sidebar__entries li:nth-child(2) button")
                page.wait_for("!!document.querySelector('.layout-card__pill')")
                self.assertEqual(page.run(SHOWN_ACTIVE), {"sidebar": "Night", "card": "Night", "chip": None, "setAsActive": None})
                self.pictures(page, "active-followed-cards")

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
