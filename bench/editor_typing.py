"""How soon typing shows in the real window: a key's "Label" in the layout editor beside
"Script Name" in the Scripts view, in one run of the program (its embedded build of web/dist) on a
private Xvfb display, driven through WebKitWebDriver like the window tests. The layout is a deck of
8 x 4 keys. Each round selects the field's text and types eighteen characters in one burst, as fast
as WebDriver sends them; the page records, for every keystroke, the time from its keydown to the
frame drawn after its input (a message posted from the next animation frame arrives once that
frame's style, layout and paint are done). A first round of each field is not counted: it takes
the session's first-use costs. Prints, per field, min/median/max of:

- keystroke to painted, over every keystroke of every round;
- settled: the last keystroke of a round to the frame that shows the whole text;
- the ratio of the label's figures to the script name's.

With --load N the rounds run beside N busy processes, as on a machine busy with other work: they
start --warmup seconds (60 unless given) before the program, so that the load average has risen,
and stop after the last round; the load average is printed with the figures.

Never run by the tests. From the source tree, after `make build`:

    /usr/bin/python3 bench/editor_typing.py [rounds] [--load N] [--warmup SECONDS]
"""

import argparse
import contextlib
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))

import tolvex_window as tw  # noqa: E402

TEXT = "Evening Live Scene"  # eighteen characters
SELECT_ALL = "\ue009a\ue000"  # Control+A, then the modifiers released
COLUMNS, ROWS = 8, 4
KEY = 9  # the key whose label is typed

LABEL_FIELD = '.key-editor input[placeholder="Button label"]'
SCRIPT_FIELD = '.scripts-editor input[placeholder="Launch Local Service"]'


def seed(home):
    os.makedirs(home.config_dir)
    style = {"backgroundColor": "", "backgroundMediaUrl": "", "titleHorizontalAlign": "center",
             "titleVerticalAlign": "center", "titleFontSize": 16}
    keys = [{"label": "Key %d" % (i + 1), "action": {"type": "brightness_adjust", "delta": 5}, "style": style}
            for i in range(COLUMNS * ROWS)]
    store = {"version": 1, "activeLayoutId": "deck",
             "layouts": [{"id": "deck", "name": "Bench Deck",
                          "layout": {"version": 1, "columns": COLUMNS, "rows": ROWS,
                                     "style": {"backgroundColor": "", "backgroundMediaUrl": ""},
                                     "buttons": keys}}]}
    scripts = {"version": 1, "scripts": [{"id": "script-bench", "name": "Bench Script", "language": "bash",
                                          "code": "echo bench", "createdAtMs": 1735740000000,
                                          "updatedAtMs": 1735740000000}]}
    for name, value in (("grid-layout.json", store), ("scripts.json", scripts)):
        with open(os.path.join(home.config_dir, name), "w") as f:
            json.dump(value, f, indent=2)


# Installed once: records keystroke-to-painted times for the input that __typing.target names.
RECORDER = """
  if (window.__typing) return;
  const state = {target: null, keydowns: [], rounds: []};
  window.__typing = state;
  document.addEventListener('keydown', (event) => {
    if (state.target && event.target === state.target && event.key.length === 1 && !event.ctrlKey) state.keydowns.push(event.timeStamp);
  }, true);
  document.addEventListener('input', (event) => {
    if (!state.target || event.target !== state.target) return;
    const start = state.keydowns.shift();
    if (start === undefined) return;
    const round = state.rounds[state.rounds.length - 1];
    const value = state.target.value;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const painted = performance.now();
        round.keys.push({start, painted, value});
      };
      channel.port2.postMessage(null);
    });
  }, true);
"""


def heading(page):
    return page.run("return document.querySelector('.desktop-content h1')?.textContent")


def open_view(page, entry, expected):
    page.run("""[...document.querySelectorAll('.desktop-sidebar__entries button')]
                  .find((b) => b.textContent.trim() === arguments[0]).click()""", entry)
    tw.wait_for(lambda: heading(page) == expected, "the %s view" % entry)


def quiet(page):
    """Waits until no push is out and the debounce has passed."""
    page.run_async("setTimeout(() => done(true), 900)")
    tw.wait_for(lambda: not page.run("return !!document.querySelector('.layout-editor__sync--busy')"), "the push")


def type_round(page, selector):
    page.send_keys(selector, SELECT_ALL)
    page.run("window.__typing.target = document.querySelector(arguments[0]);"
             "window.__typing.keydowns = []; window.__typing.rounds.push({keys: []});", selector)
    page.send_keys(selector, TEXT)
    tw.wait_for(lambda: page.run("const r = window.__typing.rounds.at(-1);"
                                 "return r.keys.length === arguments[0] && r.keys.some((k) => k.value === arguments[1])",
                                 len(TEXT), TEXT), "the round's frames")
    keys = page.run("return window.__typing.rounds.at(-1).keys")
    per_key = [k["painted"] - k["start"] for k in keys]
    settled = max(k["painted"] for k in keys) - max(k["start"] for k in keys)
    return per_key, settled


def open_label(page):
    open_view(page, "Layouts", "Layouts")
    page.click(".layout-card")
    tw.wait_for(lambda: page.run("return !!document.querySelector('.deck-preview')"), "the deck")
    page.click('.deck-preview__key[data-index="%d"]' % KEY)
    tw.wait_for(lambda: page.run("return !!document.querySelector(arguments[0])", LABEL_FIELD), "the key editor")


def open_script(page):
    open_view(page, "Scripts", "Scripts")
    page.click(".scripts-list__item")
    tw.wait_for(lambda: page.run("return !!document.querySelector(arguments[0])", SCRIPT_FIELD), "the script editor")


@contextlib.contextmanager
def busy_processes(count, warmup):
    """Runs `count` processes that only spin, for the benchmark's duration."""
    spinners = [subprocess.Popen([sys.executable, "-c", "while 1: pass"]) for _ in range(count)]
    try:
        if count:
            time.sleep(warmup)
        yield
    finally:
        for spinner in spinners:
            spinner.kill()
        for spinner in spinners:
            spinner.wait()


def load_average():
    return ", ".join("%.1f" % value for value in os.getloadavg())


def figures(values):
    return "min %.0f ms, median %.0f ms, max %.0f ms" % (min(values), statistics.median(values), max(values))


def main():
    parser = argparse.ArgumentParser(description="Typing in the window: a key's Label beside Script Name.")
    parser.add_argument("rounds", type=int, nargs="?", default=8)
    parser.add_argument("--load", type=int, default=0, help="busy processes beside the program")
    parser.add_argument("--warmup", type=float, default=60, help="seconds the load runs before the program starts")
    options = parser.parse_args()
    rounds = options.rounds
    results = {"Label": ([], []), "Script Name": ([], [])}
    with busy_processes(options.load, options.warmup), tw.Display() as display, tw.Home() as home:
        load_before = load_average()
        seed(home)
        with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True) as app:
            page = app.page()
            tw.wait_for(lambda: heading(page) == "Home", "Home")
            page.run(RECORDER)
            # One round of each field first, not counted: the first typing of a session waits for
            # a frame far longer than any later one, whichever field it goes to.
            for round_index in range(rounds + 1):
                for name, opener, selector in (("Label", open_label, LABEL_FIELD),
                                               ("Script Name", open_script, SCRIPT_FIELD)):
                    opener(page)
                    quiet(page)
                    per_key, settled = type_round(page, selector)
                    if round_index > 0:
                        results[name][0].extend(per_key)
                        results[name][1].append(settled)
                    quiet(page)
        load_after = load_average()
    print("%d cores, %s; load average %s at the start, %s at the end"
          % (os.cpu_count(), "beside %d busy processes" % options.load if options.load else "no load added",
             load_before, load_after))
    for name, (per_key, settled) in results.items():
        print("%s: keystroke to painted %s; settled after the last of %d %s (%d rounds)"
              % (name, figures(per_key), len(TEXT), figures(settled), len(settled)))
    label, script = results["Label"], results["Script Name"]
    print("Label / Script Name, median: keystroke to painted %.2fx, settled %.2fx"
          % (statistics.median(label[0]) / statistics.median(script[0]),
             statistics.median(label[1]) / statistics.median(script[1])))


if __name__ == "__main__":
    main()
