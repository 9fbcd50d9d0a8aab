"""Whether the real window keeps the user's input in order, counted in rounds: the program (the `dev`
build's `tolvex`, which embeds web/dist) on a private Xvfb display, typed into and clicked with
xdotool as a user's keyboard and mouse, with IBus running in the session (`--ibus`: ibus-daemon
with GTK_IM_MODULE=ibus, in its default asynchronous mode, as GNOME desktops run it) or without.
The page itself is not held busy: these are the orders an ordinary machine shows. Each kind of
round prints how many of its rounds were whole:

- label: a key's label typed at 10 to 100 ms a key (a different pace each round) and left at once
  with a click on "Home"; whole when the saved label is the typed one and the page got each key's
  press and release once.
- click: a key typed in the label field and a click on the field right after it; whole when the
  key's press and release reached the page before the click's press, once each.
- shortcut: Tab, Control+A or Control+Z, then a click at once; whole as for click.
- modifier: Shift, Control or Alt pressed and released alone; whole when the page got one press
  and one release.

Never run by the tests. From the source tree, after `make build`:

    /usr/bin/python3 bench/window_input_order.py [rounds] [--ibus] [--binary PATH]

rounds is the number of label rounds (the other kinds run more or fewer in proportion: 150 click,
45 shortcut and 60 modifier rounds to 120 label rounds).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))

import tolvex_window as tw  # noqa: E402
# The typing tests' deck, editor and the steps to it.
from test_typing import KEY, focus, heading, move, open_key_editor, saved_label, seed  # noqa: E402

# Every key and button event the page's own listeners get, in order.
RECORDER = """
  if (window.__order) return;
  window.__order = [];
  for (const type of ['keydown', 'keyup', 'mousedown', 'mouseup'])
    window.addEventListener(type, (event) => window.__order.push([type, event.key || '']), true);
"""


class Session:
    def __init__(self, display, app, home):
        self.display, self.app, self.home = display, app, home
        self.page = app.page()
        self.window = app.window_id()

    def xdotool(self, lines):
        self.display.xdotool(lines)

    def open_key_editor(self):
        """The centres of the label field and of "Home", with the page's events recorded."""
        field, home_entry = open_key_editor(self.page)
        self.page.run(RECORDER)
        focus(self.display, self.window)
        return field, home_entry

    def events(self):
        return [tuple(e) for e in self.page.run("return window.__order.splice(0)")]

    def settled_events(self, done):
        """The page's events once done(events) holds, or after a few seconds without it (a key that
        never comes is then missing, which the round's check counts)."""
        seen = []
        try:
            tw.wait_for(lambda: done(seen.extend(self.events()) or seen), "the round's events", timeout=3)
        except TimeoutError:
            pass
        return seen

    @staticmethod
    def apart(point, n):
        """Points in turn left and right of point, too far apart for clicks to count as a double click."""
        return (point[0] + (40 if n % 2 else -40), point[1])

    def move(self, point):
        return move(self.window, point)


def in_order(events, keys):
    """The keys' presses and releases, once each, all before the first button press."""
    presses = [i for i, e in enumerate(events) if e[0] == "mousedown"]
    if not presses:
        return False
    before = events[:presses[0]]
    for key in keys:
        if before.count(("keydown", key)) != 1 or before.count(("keyup", key)) != 1:
            return False
    after = [e for e in events[presses[0]:] if e[0].startswith("key")]
    return not after


def label_rounds(s, rounds):
    whole = 0
    for n in range(rounds):
        delay = 10 + 10 * (n % 10)
        label = "Round %d Pace %d" % (n, delay)
        field, home_entry = s.open_key_editor()
        s.events()
        s.xdotool([s.move(field), "click 1", "key ctrl+a BackSpace", "type --delay %d '%s'" % (delay, label),
                   s.move(home_entry), "click 1"])
        try:
            tw.wait_for(lambda: heading(s.page) == "Home" and saved_label(s.home, KEY) == label, "the saved label",
                        timeout=5)
        except TimeoutError:
            print("  label %r saved as %r" % (label, saved_label(s.home, KEY)), file=sys.stderr)
            continue
        # Each key once: the label's characters, a Shift for each capital, Control, A and Backspace.
        presses = len(label) + sum(c.isupper() for c in label) + 3
        events = s.events()
        downs, ups = [e for e in events if e[0] == "keydown"], [e for e in events if e[0] == "keyup"]
        if len(downs) == presses and len(ups) == presses:
            whole += 1
        else:
            print("  label %r: %d presses and %d releases for %d keys: %r" % (label, len(downs), len(ups), presses,
                                                                            events), file=sys.stderr)
    return whole


def keys_then_click(s, rounds, strokes, undo=None):
    """Rounds of one of `strokes` in turn (xdotool's name for it and the keys the page gets), each
    followed at once by a click on the label field; `undo` (xdotool's name and the page's) is
    typed after each round."""
    whole = 0
    field, _ = s.open_key_editor()
    # A label that no round empties: the editor refuses to leave an empty one.
    s.xdotool([s.move(field), "click 1", "type 'Order base'"])
    s.settled_events(lambda seen: ("keyup", "e") in seen)
    for n in range(rounds):
        xdo, keys = strokes[n % len(strokes)]
        s.xdotool(["key %s" % xdo, s.move(s.apart(field, n)), "click 1"])
        events = s.settled_events(lambda seen: ("mouseup", "") in seen and all(("keyup", k) in seen for k in keys))
        if in_order(events, keys):
            whole += 1
        else:
            print("  click after %s: %r" % (xdo, events), file=sys.stderr)
        if undo:
            s.xdotool(["key %s" % undo[0]])
            s.settled_events(lambda seen: ("keyup", undo[1]) in seen)
    return whole


def click_rounds(s, rounds):
    return keys_then_click(s, rounds, [(k, [k]) for k in "xyz"], undo=("BackSpace", "Backspace"))


def shortcut_rounds(s, rounds):
    return keys_then_click(s, rounds, [("Tab", ["Tab"]), ("ctrl+a", ["Control", "a"]), ("ctrl+z", ["Control", "z"])])


def modifier_rounds(s, rounds):
    whole = 0
    field, _ = s.open_key_editor()
    s.xdotool([s.move(field), "click 1"])
    s.settled_events(lambda seen: ("mouseup", "") in seen)
    for n in range(rounds):
        xdo, key = (("Shift_L", "Shift"), ("Control_L", "Control"), ("Alt_L", "Alt"))[n % 3]
        # A plain key after it marks where the modifier's events end.
        s.xdotool(["key %s" % xdo, "key q"])
        events = s.settled_events(lambda seen: ("keyup", "q") in seen)
        events = events[:events.index(("keydown", "q"))] if ("keydown", "q") in events else events
        if events.count(("keydown", key)) == 1 and events.count(("keyup", key)) == 1:
            whole += 1
        else:
            print("  %s alone: %r" % (key, events), file=sys.stderr)
    return whole


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rounds", nargs="?", type=int, default=120)
    parser.add_argument("--ibus", action="store_true", help="run IBus in the session")
    parser.add_argument("--binary", help="the program to run (default: the dev build's tolvex)")
    args = parser.parse_args()
    scale = args.rounds / 120
    kinds = [("label", label_rounds, args.rounds), ("click", click_rounds, round(150 * scale)),
             ("shortcut", shortcut_rounds, round(45 * scale)), ("modifier", modifier_rounds, round(60 * scale))]
    with tw.Display() as display, tw.Home() as home:
        seed(home)
        with tw.InputMethod(display, home) if args.ibus else tw.no_input_method() as method:
            env = {"TOLVEX_PORT": str(tw.free_port())}
            env.update(method.env)
            with tw.Tolvex(display, home, env=env, automation=True, binary=args.binary) as app:
                page = app.page()
                tw.wait_for(lambda: heading(page) == "Home", "Home")
                session = Session(display, app, home)
                print("%s IBus" % ("with" if args.ibus else "without"))
                try:
                    for name, run, rounds in kinds:
                        print("%-9s %d of %d whole" % (name, run(session, rounds), rounds), flush=True)
                except Exception:
                    print("the program's standard error:\n" + app.stderr(), file=sys.stderr)
                    raise


if __name__ == "__main__":
    main()
