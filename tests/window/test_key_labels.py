"""Key labels in the layout editor's deck preview in the real window (WebKitGTK), at the window's
smallest size, 900 x 680, with each of the faces desktops draw sans-serif in: each label is drawn at
the largest whole size, up to its own, at which its words fit its key's width and its lines, as
WebKit breaks them, its key's height; at the floor a word too wide ends in an ellipsis, and lines
still too tall show as many whole lines as fit. No line box lies outside its key's content box, no
word is broken across lines, and no ink is cut: on a screenshot, the column of pixels before the side
a label clips at holds no stroke of a glyph or an ellipsis.

The check is the browser tests' own (web/e2e/harness/labelCheck.js), run in the window: widths and
heights come from the page itself, so it holds on any font set. With TOLVEX_SCREENSHOT_DIR set,
each deck is pictured there (labels-window-<face>-<deck>.png)."""

import base64
import os
import subprocess
import unittest

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")
SMALLEST = (900, 680)
FIVE_WORDS = "Open Local UI Now Please"
CHECK_SOURCE = os.path.join(tw.SOURCE_DIR, "web", "e2e", "harness", "labelCheck.js")

# The smallest size a label is shrunk to, and its line height at each size, as the page sets them
# (web/src/ui/labelFit.ts).
FLOOR = 10
LINE_HEIGHTS = {size: round(size * 1.2) for size in range(1, 73)}


def style(size=16):
    return {"backgroundColor": "", "backgroundMediaUrl": "", "titleHorizontalAlign": "center",
            "titleVerticalAlign": "center", "titleFontSize": size}


# (label, own size, outcome in any typeface or None): two letters fit any key, a short word at
# 48 px fits none yet fits one at the floor, a 20-letter word fits none at the floor, and six
# lines of one letter are taller than any of these keys (at most 72 px high) at the floor. The
# first keys are the ones in view, where the screenshot is judged too.
LABELS = [
    ("Turn Every Studio Light Off Now", 16, None),
    ("Supercalifragilistic", 16, "cut"),
    ("A\nB\nC\nD\nE\nF", 16, "lines cut"),
    ("Mute", 48, "shrunk"),
    ("Go", 16, "kept"),
    (FIVE_WORDS, 16, None),
    ("Open Local UI", 16, None),
    ("Scene\nOne\nTwo\nThree\nFour", 16, None),
    ("Brightness -10", 16, None),
    ("Launch Terminal", 16, None),
]


def deck(deck_id, columns, rows):
    keys = [{"label": label, "action": {"type": "none"}, "style": style(size)}
            for label, size, _ in LABELS[:columns * rows]]
    keys += [{"label": "Button %d" % (n + 1), "action": {"type": "none"}, "style": style()}
             for n in range(len(keys), columns * rows)]
    return {"id": deck_id, "name": "Deck %d x %d" % (columns, rows),
            "layout": {"version": 1, "columns": columns, "rows": rows,
                       "style": {"backgroundColor": "", "backgroundMediaUrl": ""}, "buttons": keys}}


DECKS = [("deck-5x3", 5, 3), ("deck-3x3", 3, 3), ("deck-4x4", 4, 4)]

# The sans-serif the page draws with is the face asked for: the two measure a text alike, and unlike
# the other faces (a face missing from the machine falls back to another).
FACE_IN_USE = """
const [face, faces] = arguments;
const context = document.createElement('canvas').getContext('2d');
const width = (family) => {
  context.font = '600 40px ' + (family === 'sans-serif' ? family : '"' + family + '"');
  return context.measureText('Hamburgefonstiv Studio 0123').width;
};
const generic = width('sans-serif');
return faces.filter((other) => width(other) === generic);
"""


class KeyLabelsTest(unittest.TestCase):
    maxDiff = None

    def test_labels_with_dejavu_sans(self):
        self.check_labels("DejaVu Sans")

    def test_labels_with_noto_sans(self):
        self.check_labels("Noto Sans")

    def test_labels_with_liberation_sans(self):
        self.check_labels("Liberation Sans")

    def test_labels_with_nimbus_sans(self):
        self.check_labels("Nimbus Sans")

    def check_labels(self, face):
        with open(CHECK_SOURCE) as f:
            check = f.read().replace("export async function checkLabels", "async function checkLabels", 1)
        check += "\ndone(await checkLabels(arguments[0]));"
        faces = ["DejaVu Sans", "Noto Sans", "Liberation Sans", "Nimbus Sans"]
        store = {"version": 1, "activeLayoutId": DECKS[0][0], "layouts": [deck(*spec) for spec in DECKS]}
        with tw.Display() as display, tw.Home() as home:
            home.write_config("grid-layout.json", store)
            env = {"TOLVEX_PORT": str(tw.free_port())}
            env.update(tw.sans_serif_face(home, face))
            with tw.Tolvex(display, home, env=env, automation=True) as app:
                page = app.page()
                page.wait_for("document.querySelector('.desktop-shell') !== null")
                self.assertEqual(page.run(FACE_IN_USE, face, faces), [face], "the page's sans-serif")
                subprocess.run(["xdotool", "windowsize", str(app.window_id())] + [str(n) for n in SMALLEST],
                               env=display.child_env(), check=True)
                page.wait_for("innerWidth === %d && innerHeight === %d" % SMALLEST)
                for deck_id, columns, rows in DECKS:
                    name = "%s, deck %d x %d" % (face, columns, rows)
                    page.run("[...document.querySelectorAll('.desktop-sidebar__entries button')]"
                             ".find((b) => b.textContent.trim() === 'Layouts').click(); return true")
                    page.wait_for("document.querySelectorAll('.layout-card').length === %d" % len(DECKS))
                    page.run("[...document.querySelectorAll('.layout-card')]"
                             ".find((c) => c.textContent.includes(arguments[0])).click(); return true",
                             "Deck %d x %d" % (columns, rows))
                    page.wait_for("document.querySelectorAll('.deck-preview .key-tile').length === %d"
                                  % (columns * rows))
                    page.run("document.querySelector('.deck-preview').scrollIntoView(); return true")
                    # Labels are fitted once their keys are laid out: wait until the rule holds,
                    # then report what was found last. A check measures every label at every
                    # size, which takes seconds on a busy machine, so the wait has the house's
                    # whole deadline.
                    labels = []

                    def fitted():
                        shot = "data:image/png;base64," + page.screenshot_png()
                        labels[:] = page.run_async(check, {"selector": ".deck-preview", "floor": FLOOR,
                                                           "lineHeights": LINE_HEIGHTS, "screenshot": shot})
                        return labels and not any(label["problems"] for label in labels)

                    try:
                        tw.wait_for(fitted, "%s: labels fitted" % name)
                    except TimeoutError:
                        pass
                    if SCREENSHOT_DIR:
                        shot = "labels-window-%s-%s.png" % (face.replace(" ", "-").lower(), deck_id)
                        with open(os.path.join(SCREENSHOT_DIR, shot), "wb") as f:
                            f.write(base64.b64decode(page.screenshot_png()))
                    self.assertEqual({label["label"]: label["problems"] for label in labels if label["problems"]},
                                     {}, name)
                    outcomes = {label["label"]: label["outcome"] for label in labels}
                    self.assertIn(FIVE_WORDS, outcomes)
                    for label, _, outcome in LABELS[:columns * rows]:
                        if outcome:
                            self.assertEqual(outcomes[label], outcome, "%s: %r" % (name, label))
                    # The first row is in view: its labels at the floor were judged on the picture.
                    judged = [label["label"] for label in labels if label["pixelsChecked"]]
                    self.assertIn("Supercalifragilistic", judged, name)


if __name__ == "__main__":
    unittest.main()
