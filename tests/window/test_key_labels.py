"""Key labels in the layout editor's deck preview in the real window (WebKitGTK), at the window's
smallest size, 900 x 680: each label is drawn at the largest whole size, up to its own, at which its
words fit its key's width and its lines, as WebKit breaks them, its key's height; at the floor a
word too wide is cut, and lines still too tall show as many whole lines as fit. No line is drawn
outside its key's content box and no word is broken across lines.

The widths and heights come from the page itself (each word measured in the label's typeface on a
canvas, a copy of the label laid out in its key's width at each size), so the check holds on any
font set. With TOLVEX_SCREENSHOT_DIR set, each deck is pictured there (labels-window-<deck>.png)."""

import os
import subprocess
import unittest

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")
SMALLEST = (900, 680)
FIVE_WORDS = "Open Local UI Now Please"

# The smallest size a label is shrunk to, and its line height at each size, as the page sets them
# (web/src/ui/labelFit.ts).
FLOOR = 10
LINE_HEIGHTS = {size: round(size * 1.2) for size in range(1, 73)}


def style(size=16):
    return {"backgroundColor": "", "backgroundMediaUrl": "", "titleHorizontalAlign": "center",
            "titleVerticalAlign": "center", "titleFontSize": size}


# (label, own size, outcome in any typeface or None): two letters fit any key, a short word at
# 48 px fits none yet fits one at the floor, a 20-letter word fits none at the floor, and six
# lines of one letter are taller than any of these keys (at most 72 px high) at the floor.
LABELS = [
    ("Go", 16, "kept"),
    ("Mute", 48, "shrunk"),
    ("Supercalifragilistic", 16, "cut"),
    ("A\nB\nC\nD\nE\nF", 16, "lines cut"),
    (FIVE_WORDS, 16, None),
    ("Open Local UI", 16, None),
    ("Scene\nOne\nTwo\nThree\nFour", 16, None),
    ("Brightness -10", 16, None),
    ("Launch Terminal", 16, None),
]


def deck(deck_id, columns, rows):
    keys = [{"label": label, "action": {"type": "none"}, "style": style(size)} for label, size, _ in LABELS]
    keys += [{"label": "Button %d" % (n + 1), "action": {"type": "none"}, "style": style()}
             for n in range(len(keys), columns * rows)]
    return {"id": deck_id, "name": "Deck %d x %d" % (columns, rows),
            "layout": {"version": 1, "columns": columns, "rows": rows,
                       "style": {"backgroundColor": "", "backgroundMediaUrl": ""}, "buttons": keys}}


DECKS = [("deck-3x3", 3, 3), ("deck-4x4", 4, 4)]

# Every label of the deck preview against the rule: answers {label: outcome} and the problems found.
CHECK = """
const [floor, lineHeights] = arguments;
const context = document.createElement('canvas').getContext('2d');
const px = (value) => Number.parseFloat(value) || 0;
const snap = 0.5 / window.devicePixelRatio;
const outcomes = {};
const problems = [];
for (const label of document.querySelectorAll('.deck-preview .key-tile__label')) {
  const key = label.closest('.key-tile');
  const keyStyle = getComputedStyle(key);
  const labelStyle = getComputedStyle(label);
  const text = label.textContent;
  const name = JSON.stringify(text);
  const problem = (what) => problems.push(name + ': ' + what);
  const words = text.split(/[ \\t\\r\\n]+/u).filter((word) => word !== '');
  const ownSize = px(keyStyle.fontSize);
  const size = px(labelStyle.fontSize);
  const box = key.getBoundingClientRect();
  const content = {
    top: box.top + px(keyStyle.borderTopWidth) + px(keyStyle.paddingTop),
    bottom: box.bottom - px(keyStyle.borderBottomWidth) - px(keyStyle.paddingBottom),
    width: box.width - px(keyStyle.borderLeftWidth) - px(keyStyle.borderRightWidth)
      - px(keyStyle.paddingLeft) - px(keyStyle.paddingRight),
  };
  const roomHeight = content.bottom - content.top;
  const probe = document.createElement('span');
  probe.className = 'key-tile__label';
  probe.textContent = text;
  probe.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;max-height:none;';
  key.append(probe);
  const fits = (at, width) => {
    context.font = `${labelStyle.fontStyle} ${labelStyle.fontWeight} ${at}px ${labelStyle.fontFamily}`;
    if (words.some((word) => context.measureText(word).width > width)) return false;
    probe.style.width = width + 'px';
    probe.style.fontSize = at + 'px';
    probe.style.lineHeight = lineHeights[at] + 'px';
    return probe.getBoundingClientRect().height <= roomHeight;
  };
  const lowest = Math.min(floor, ownSize);
  const largest = (width) => {
    for (let at = ownSize; at >= lowest; at -= 1) if (fits(at, width)) return at;
    return null;
  };
  const loose = largest(content.width);
  const tight = largest(content.width - 1);
  probe.remove();

  const own = label.getBoundingClientRect();
  const lines = new Map();
  const range = document.createRange();
  for (const match of text.matchAll(/\\S+/gu)) {
    range.setStart(label.firstChild, match.index);
    range.setEnd(label.firstChild, match.index + match[0].length);
    const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
    if (new Set(rects.map((rect) => Math.round(rect.top))).size > 1) problem('a word broken across lines');
    for (const rect of rects) lines.set(Math.round(rect.top), rect);
  }
  const inside = (rect, within) => rect.top >= within.top - snap && rect.bottom <= within.bottom + snap;
  if (!Number.isInteger(size)) problem('not a whole size: ' + size);
  if (px(labelStyle.lineHeight) !== lineHeights[size]) problem('line height ' + labelStyle.lineHeight);
  if (!inside(own, content)) problem('the label runs outside its key');
  const cut = label.dataset.cut === 'true';
  const shown = label.dataset.lines === undefined ? null : Number(label.dataset.lines);
  if (cut || shown !== null) {
    if (size !== lowest) problem('cut at ' + size + ' px, above the floor');
    if (tight !== null) problem('cut although it fits at ' + tight + ' px');
    if (shown !== null) {
      const visible = [...lines.values()].filter((rect) => inside(rect, own)).length;
      if (shown !== Math.max(1, Math.floor(roomHeight / lineHeights[size])) || visible !== shown) {
        problem(visible + ' lines shown of ' + shown);
      }
    } else if ([...lines.values()].some((rect) => !inside(rect, content))) {
      problem('a line outside its key');
    }
    outcomes[text] = cut ? 'cut' : 'lines cut';
    continue;
  }
  if (loose === null) problem('does not fit even at the floor, yet is not cut');
  else if (size > loose || size < (tight ?? lowest)) problem(size + ' px, not the largest that fits (' + tight + '..' + loose + ')');
  if ([...lines.values()].some((rect) => !inside(rect, content))) problem('a line outside its key');
  if (label.scrollWidth > label.clientWidth) problem('a line runs past its key');
  outcomes[text] = size === ownSize ? 'kept' : 'shrunk';
}
return {outcomes, problems};
"""


class KeyLabelsTest(unittest.TestCase):
    maxDiff = None

    def test_labels_fit_their_keys_at_the_smallest_window_size(self):
        store = {"version": 1, "activeLayoutId": DECKS[0][0], "layouts": [deck(*spec) for spec in DECKS]}
        with tw.Display() as display, tw.Home() as home:
            home.write_config("grid-layout.json", store)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
                page = app.page()
                page.wait_for("document.querySelector('.desktop-shell') !== null")
                subprocess.run(["xdotool", "windowsize", str(app.window_id())] + [str(n) for n in SMALLEST],
                               env=display.child_env(), check=True)
                page.wait_for("innerWidth === %d && innerHeight === %d" % SMALLEST)
                for deck_id, columns, rows in DECKS:
                    name = "Deck %d x %d" % (columns, rows)
                    page.run("[...document.querySelectorAll('.desktop-sidebar__entries button')]"
                             ".find((b) => b.textContent.trim() === 'Layouts').click(); return true")
                    page.wait_for("document.querySelectorAll('.layout-card').length === %d" % len(DECKS))
                    page.run("[...document.querySelectorAll('.layout-card')]"
                             ".find((c) => c.textContent.includes(arguments[0])).click(); return true", name)
                    page.wait_for("document.querySelectorAll('.deck-preview .key-tile').length === %d"
                                  % (columns * rows))
                    # Labels are fitted once their keys are laid out: wait until the rule holds,
                    # then report what was found last. A check measures every label at every
                    # size, which takes seconds on a busy machine, so the wait has the house's
                    # whole deadline.
                    result = {}

                    def fitted():
                        result.update(page.run(CHECK, FLOOR, LINE_HEIGHTS))
                        return not result["problems"]

                    try:
                        tw.wait_for(fitted, "%s: labels fitted" % name)
                    except TimeoutError:
                        pass
                    self.assertEqual(result["problems"], [], name)
                    if SCREENSHOT_DIR:
                        page.screenshot(os.path.join(SCREENSHOT_DIR, "labels-window-%s.png" % deck_id))
                    self.assertIn(FIVE_WORDS, result["outcomes"])
                    for label, _, outcome in LABELS:
                        if outcome:
                            self.assertEqual(result["outcomes"][label], outcome, "%s: %r" % (name, label))


if __name__ == "__main__":
    unittest.main()
