"""Every view of the desktop editor in the real window, over stores seeded the way a user's program
leaves them: layouts with every kind of key, smart-layout rules of the three sources, scripts,
variables, media files and an action log. Each view is opened through the sidebar and must show
that data; the layout editor is checked with a key selected on both tabs and with a sequence open.

The program must embed the web application's build (make builds web/dist first); a program that
shows the window's test page instead fails. With TOLVEX_SCREENSHOT_DIR set, every view and editor state is pictured there in both themes
(views-<state>-<theme>.png)."""

import json
import os
import shutil
import struct
import time
import unittest
import zlib

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")
MEDIA = os.path.join(tw.HERE, "media")
TOKEN = "DECK42"

# The sidebar's entries in their order.
NAV = ["Home", "Layouts", "Auto Switching", "Assets", "Scripts", "Variables", "Logs", "Settings"]


def png(width, height, pixel):
    """An RGB PNG whose colour at (x, y) is pixel(x, y)."""
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def backdrop(x, y):
    """A teal-to-indigo diagonal wash."""
    t = (x / 320 + y / 180) / 2
    return (int(20 + 60 * t), int(150 - 90 * t), int(160 + 60 * t))


def badge(x, y):
    """An orange disc on a dark square."""
    inside = (x - 64) ** 2 + (y - 64) ** 2 < 44 ** 2
    return (245, 140, 40) if inside else (30, 32, 44)


def style(color="", media="", h="center", v="center", size=16):
    return {"backgroundColor": color, "backgroundMediaUrl": media, "titleHorizontalAlign": h,
            "titleVerticalAlign": v, "titleFontSize": size}


def key(label, action=None, **look):
    return {"label": label, "action": action or {"type": "none"}, "style": style(**look)}


def step(delay_ms, action):
    return {"delayMs": delay_ms, "action": action}


GO_LIVE_STEPS = [
    step(0, {"type": "set_variable", "name": "MODE", "value": "live"}),
    step(250, {"type": "open_url", "url": "https://tolvex.app/live"}),
    step(500, {"type": "brightness_set", "value": 80}),
]

STUDIO_KEYS = [
    key("Go Live", {"type": "multi_action", "steps": GO_LIVE_STEPS}, color="#c2410c"),
    key("Mic Mute", {"type": "multi_action_switch", "initialStateOn": False,
                     "onSteps": [step(0, {"type": "set_variable", "name": "MIC", "value": "off"})],
                     "offSteps": [step(0, {"type": "set_variable", "name": "MIC", "value": "on"})]}, color="#1d4ed8"),
    key("Brighter", {"type": "brightness_adjust", "delta": 10}),
    key("Dimmer", {"type": "brightness_adjust", "delta": -10}),
    key("Backdrop", media="/media/stage-backdrop.png", v="bottom", size=18),
    key("Check Backups", {"type": "run_script", "scriptId": "check-backups"}, color="#047857"),
    key("Notes", {"type": "launch_app", "command": "gedit", "args": ["notes.md"]}),
    key("Docs", {"type": "open_url", "url": "https://tolvex.app/docs"}),
    key("Focus", {"type": "set_variable", "name": "MODE", "value": "focus"}, h="left", v="top"),
    key("Stream", {"type": "set_variable", "name": "MODE", "value": "stream"}, h="right", v="bottom"),
    key("Badge", media="/media/brand-badge.png"),
    key("Spare"),
]
SEQUENCE_KEY = 0


def layout(layout_id, name, columns, rows, keys):
    keys = keys + [key("Key %d" % (n + 1)) for n in range(len(keys), columns * rows)]
    return {"id": layout_id, "name": name,
            "layout": {"version": 1, "columns": columns, "rows": rows,
                       "style": {"backgroundColor": "", "backgroundMediaUrl": ""}, "buttons": keys}}


LAYOUTS = {
    "version": 1,
    "activeLayoutId": "studio",
    "layouts": [
        layout("studio", "Studio Deck", 4, 3, STUDIO_KEYS),
        layout("meeting", "Meeting", 3, 2, [key("Mute"), key("Camera"), key("Share Screen"), key("Leave", color="#b91c1c")]),
        layout("browsing", "Browsing", 3, 2, [key("Back"), key("Reload"), key("New Tab")]),
        layout("streaming", "Streaming", 5, 3, [key("Scene 1"), key("Scene 2"), key("BRB", color="#7c3aed")]),
    ],
}


def rule(rule_id, layout_id, source, matcher, match_type, tab_regex="", variable=""):
    return {"id": rule_id, "appMatcher": matcher, "layoutId": layout_id, "browserTabUrlRegex": tab_regex,
            "userVariableName": variable, "enabled": True, "matchType": match_type, "source": source}


# None of them matches under Xvfb (no focused application, no browser, MODE is "focus"), and there
# is no layout "default" to fall back to, so the seeded active layout stays active.
SMART_LAYOUT = {
    "version": 1,
    "enabled": True,
    "fallbackLayoutId": "default",
    "rules": [
        rule("rule-meeting-apps", "meeting", "focused_application", "^zoom$|^teams$", "contains"),
        rule("rule-work-profile", "browsing", "browser_profile_name", "Work", "equals", tab_regex=r"^https://github\.com/"),
        rule("rule-stream-mode", "streaming", "user_variable", "stream", "equals", variable="MODE"),
    ],
}
RULE_SUMMARIES = [
    'When focused app matches regex "^zoom$|^teams$"',
    'When Chrome profile equals "Work" and tab URL matches regex',
    'When variable MODE equals "stream"',
]

NOW_MS = int(time.time() * 1000)
SCRIPTS = {
    "version": 1,
    "scripts": [
        {"id": "check-backups", "name": "Check Backups", "language": "bash",
         "code": 'for folder in Documents Music Pictures; do echo "Checked $folder"; done\necho "Backups are current"',
         "createdAtMs": NOW_MS - 86400000, "updatedAtMs": NOW_MS - 3600000},
        {"id": "todays-notes", "name": "Open Today's Notes", "language": "python",
         "code": "import datetime\nprint(datetime.date.today().isoformat() + '.md')",
         "createdAtMs": NOW_MS - 172800000, "updatedAtMs": NOW_MS - 7200000},
        {"id": "build-site", "name": "Build Site", "language": "node",
         "code": "console.log('Building the site...')", "createdAtMs": NOW_MS - 259200000,
         "updatedAtMs": NOW_MS - 10800000},
    ],
}

VARIABLES = {
    "version": 1,
    "userVariables": [
        {"name": "MODE", "value": "focus"},
        {"name": "MIC", "value": "on"},
        {"name": "PROJECT_NAME", "value": "Tolvex Site"},
        {"name": "LAST_NOTE", "value": ""},
    ],
}

# (key index, trigger, action type, ok, result message), oldest first.
LOG_LINES = [
    (8, "tap", "set_variable", True, "Action executed."),
    (7, "tap", "open_url", True, "Opened URL: https://tolvex.app/docs"),
    (2, "hold", "brightness_adjust", True, "Brightness increased to 60%."),
    (6, "tap", "launch_app", False, "Could not launch 'gedit': No such file or directory (os error 2)"),
    (0, "tap", "multi_action", True, "Executed 3 actions."),
    (1, "double_tap", "multi_action_switch", True, "Executed 1 actions."),
]

# Newest first, as the Assets view lists them.
MEDIA_FILES = ["intro-loop.webm", "stage-backdrop.png", "brand-badge.png"]


def seed(home):
    media = os.path.join(home.data_dir, "media-assets")
    os.makedirs(media)
    write = home.write_config
    write("lan-token.txt", TOKEN)
    write("grid-layout.json", LAYOUTS)
    write("smart-layout.json", SMART_LAYOUT)
    write("scripts.json", SCRIPTS)
    write("variables.json", VARIABLES)
    lines = []
    for n, (index, trigger, action_type, ok, message) in enumerate(LOG_LINES):
        lines.append(json.dumps({
            "id": n + 1, "timestampMs": NOW_MS - (len(LOG_LINES) - n) * 95000, "layoutId": "studio",
            "layoutName": "Studio Deck", "buttonIndex": index, "buttonLabel": STUDIO_KEYS[index]["label"],
            "trigger": trigger, "actionType": action_type, "resultMessage": message, "ok": ok}) + "\n")
    write("action-logs.jsonl", "".join(lines))
    with open(os.path.join(media, "stage-backdrop.png"), "wb") as f:
        f.write(png(320, 180, backdrop))
    with open(os.path.join(media, "brand-badge.png"), "wb") as f:
        f.write(png(128, 128, badge))
    shutil.copy(os.path.join(MEDIA, "clip.webm"), os.path.join(media, "intro-loop.webm"))
    for age, name in enumerate(MEDIA_FILES):
        modified = NOW_MS / 1000 - 3600 * (age + 1)
        os.utime(os.path.join(media, name), (modified, modified))


def texts(page, selector):
    return page.run("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())", selector)


def wait_texts(page, selector, expected):
    """Waits until the elements of `selector` read `expected`, in order."""
    return tw.wait_for(lambda: texts(page, selector) == expected,
                       "%s to read %r (got %r)" % (selector, expected, texts(page, selector)))


def heading(page):
    return page.run("return document.querySelector('.desktop-content h1')?.textContent")


class EditorViewsTest(unittest.TestCase):
    def run_editor(self, visit):
        """Starts the program over the seeded stores and calls visit(page)."""
        with tw.Display() as display, tw.Home() as home:
            seed(home)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                shown = page.wait_for("document.querySelector('.desktop-shell') ? 'editor'"
                                      " : (window.pageChecks ? 'test page' : null)")
                self.assertEqual(shown, "editor", "tolvex embeds the window's test page, not web/dist")
                tw.wait_for(lambda: heading(page) == "Home", "Home")
                visit(page)
                # Nothing the views showed was refused or failed to load.
                self.assertEqual(texts(page, ".alert-section [role=alert]"), [])

    def open(self, page, entry):
        page.click(".desktop-sidebar__entries li:nth-child(%d) button" % (NAV.index(entry) + 1))
        expected = "Layouts" if entry == "Auto Switching" else entry
        tw.wait_for(lambda: heading(page) == expected, "the %s view (got %r)" % (entry, heading(page)))

    def pictures(self, page, state):
        """The page in the current theme, then in the other one, and back. The theme button is
        pressed by a script: a real pointer press outside the key editor would clear a selection."""
        if not SCREENSHOT_DIR:
            return
        toggle = "document.querySelector('.desktop-sidebar__theme').click(); return true"
        for _ in range(2):
            theme = page.run("return document.documentElement.dataset.theme")
            page.screenshot(os.path.join(SCREENSHOT_DIR, "views-%s-%s.png" % (state, theme)))
            page.run(toggle)
            page.wait_for("document.documentElement.dataset.theme !== %r" % theme)

    def test_layouts_manage_view_and_the_key_editor(self):
        def visit(page):
            self.open(page, "Layouts")
            wait_texts(page, ".layout-card__name", [saved["name"] for saved in LAYOUTS["layouts"]])
            self.assertEqual(texts(page, ".layout-card__summary"),
                             ["4 x 3 grid, 12 keys", "3 x 2 grid, 6 keys", "3 x 2 grid, 6 keys", "5 x 3 grid, 15 keys"])
            self.assertEqual(texts(page, ".layout-card--active .layout-card__name"), ["Studio Deck"])
            self.assertEqual(texts(page, ".layout-manage__active"), ["Active layout: Studio Deck"])
            self.pictures(page, "layouts-manage")

            page.click(".layout-cards__item:nth-child(1) .layout-card")
            page.wait_for("document.querySelector('.layout-editor__name')?.textContent === 'Studio Deck'")
            labels = tw.wait_for(lambda: page.run(
                "const keys = document.querySelectorAll('.deck-preview__key');"
                "return keys.length === 12 ? [...keys].map((k) => k.textContent.trim()) : null"), "the deck's keys")
            self.assertEqual(labels, [k["label"] for k in STUDIO_KEYS])
            # The media backgrounds come from the program's own LAN server. A wait that ends
            # without them says which addresses the keys had and what each gave.
            seen = []

            def media_loaded():
                result = page.run_async("""
                    const urls = [...document.querySelectorAll('.deck-preview__key')]
                        .map((k) => getComputedStyle(k).backgroundImage).filter((b) => b.includes('/media/'))
                        .map((b) => b.slice(5, -2));
                    const sizes = await Promise.all(urls.map((u) => new Promise((ok) => {
                        const img = new Image(); img.onload = () => ok(img.naturalWidth); img.onerror = () => ok(0); img.src = u; })));
                    done(sizes.length === 2 && sizes.every((w) => w > 0) ? true : {urls, sizes});""")
                seen[:] = [result]
                return result is True
            try:
                tw.wait_for(media_loaded, "the keys' media backgrounds")
            except TimeoutError as error:
                raise TimeoutError("%s; the keys' media and their widths: %r" % (error, seen)) from None
            self.pictures(page, "layout-editor")

            page.click('.deck-preview__key[data-index="%d"]' % SEQUENCE_KEY)
            page.wait_for("document.querySelector('.key-editor__title')?.textContent === 'Button %d'" % (SEQUENCE_KEY + 1))
            self.assertEqual(texts(page, ".key-editor__tab--active"), ["Design"])
            self.assertEqual(page.run("return document.querySelector('.key-editor input[type=text]').value"), "Go Live")
            self.pictures(page, "key-design")

            page.click(".key-editor__tab:nth-child(2)")
            page.wait_for("document.querySelector('.key-editor__tab--active')?.textContent === 'Function'")
            page.wait_for("document.querySelector('.step-list__title')?.textContent === 'Sequence Steps'")
            self.assertEqual(texts(page, ".step-card__title"), ["Step 1", "Step 2", "Step 3"])
            values = page.run("return [...document.querySelectorAll('.step-card input')].map((i) => i.value)")
            for expected in ["250", "500", "MODE", "live", "https://tolvex.app/live", "80"]:
                self.assertIn(expected, values)
            self.pictures(page, "key-function-sequence")
            # The second step's fields, further down the key editor.
            page.run("document.querySelectorAll('.step-card')[1].scrollIntoView({block: 'center'}); return true")
            self.pictures(page, "key-function-sequence-steps")

        self.run_editor(visit)

    def test_auto_switching_with_rules_of_three_sources(self):
        def visit(page):
            self.open(page, "Auto Switching")
            wait_texts(page, ".smart-rule__summary", RULE_SUMMARIES)
            self.assertEqual([pills[1] for pills in page.run(
                "return [...document.querySelectorAll('.smart-rule')].map((r) =>"
                " [...r.querySelectorAll('.smart-rule__pills .smart-pill')].map((p) => p.textContent))")],
                ["Desktop App", "Chrome", "Variable"])
            self.assertIn("Active: Studio Deck", texts(page, ".auto-switching__health .smart-pill"))
            # Each rule's sentence names its layout; the Chrome rule shows its tab pattern.
            chosen = page.run("return [...document.querySelectorAll('.smart-rule')].map((r) => {"
                              " const s = r.querySelectorAll('.smart-rule__sentence select');"
                              " return s[s.length - 1].selectedOptions[0].textContent; })")
            self.assertEqual(chosen, ["Meeting", "Browsing", "Streaming"])
            self.assertIn(r"^https://github\.com/",
                          page.run("return [...document.querySelectorAll('.smart-rule input')].map((i) => i.value)"))
            # The sentence's selects stand as tall as its text field (the desktop's native select
            # does not).
            heights = page.run("return [...document.querySelectorAll('.smart-rule__sentence')].map((s) =>"
                               " [...s.querySelectorAll('select, input')].map((e) => e.offsetHeight))")
            for row in heights:
                self.assertEqual(len(set(row)), 1, heights)
            self.pictures(page, "auto-switching")
            page.run("document.querySelectorAll('.smart-rule')[2].scrollIntoView({block: 'center'}); return true")
            self.pictures(page, "auto-switching-last-rule")

        self.run_editor(visit)

    def test_home_library_views_logs_and_settings(self):
        def visit(page):
            page.wait_for("document.querySelector('.desktop-content').textContent.includes(%r)" % ("Active token: " + TOKEN))
            self.pictures(page, "home")

            self.open(page, "Assets")
            wait_texts(page, ".asset-card__name", MEDIA_FILES)
            # Both pictures are drawn from the LAN server.
            tw.wait_for(lambda: page.run(
                "const imgs = [...document.querySelectorAll('.asset-card__preview img')];"
                "return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0)"), "the previews")
            self.pictures(page, "assets")

            self.open(page, "Scripts")
            wait_texts(page, ".scripts-list__name", [s["name"] for s in SCRIPTS["scripts"]])
            self.assertEqual(texts(page, ".scripts-list__language"), ["bash", "python", "node"])
            page.click(".scripts-list__items li:nth-child(1) button")
            page.wait_for("document.querySelector('.scripts-editor__textarea')?.value.startsWith('for folder')")
            page.click(".scripts-editor__actions button:nth-child(2)")
            page.wait_for("document.querySelector('.script-result__exit')?.textContent === 'Exit code: 0'")
            self.assertEqual(texts(page, ".script-result__pre"),
                             ["Checked Documents\nChecked Music\nChecked Pictures\nBackups are current"])
            self.pictures(page, "scripts")

            self.open(page, "Variables")
            tw.wait_for(lambda: len(texts(page, ".variables-table tbody tr")) > 0, "the system variables")
            self.pictures(page, "variables-system")
            page.click(".variables-tabs__tab:nth-child(2)")
            # The program keeps them sorted by name.
            wait_texts(page, ".variables-table__name", ["LAST_NOTE", "MIC", "MODE", "PROJECT_NAME"])
            self.assertEqual(texts(page, ".variables-table .data-table__code"), ["(empty)", "on", "focus", "Tolvex Site"])
            self.pictures(page, "variables-user")

            self.open(page, "Logs")
            # Newest first.
            wait_texts(page, ".logs-table__key", ["#%d %s" % (line[0] + 1, STUDIO_KEYS[line[0]]["label"])
                                                  for line in reversed(LOG_LINES)])
            self.assertEqual(texts(page, ".logs-table__message"), [line[4] for line in reversed(LOG_LINES)])
            # At the window's own size every column fits: nothing hides behind a sideways scroll.
            frame = page.run("const f = document.querySelector('.data-table-frame');"
                             " return [f.scrollWidth, f.clientWidth, window.innerWidth]")
            self.assertLessEqual(frame[0], frame[1], frame)
            self.pictures(page, "logs")

            self.open(page, "Settings")
            tw.wait_for(lambda: "Total entries: %d" % len(LOG_LINES) in texts(page, ".settings-fact"), "the log's entries")
            self.pictures(page, "settings")

        self.run_editor(visit)


if __name__ == "__main__":
    unittest.main()
