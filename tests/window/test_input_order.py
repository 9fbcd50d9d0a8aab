"""The window's input order over the test page, in the real window with the display's own input
(xdotool): input the page never reports still goes, in order, and a click held while the page
changes never lands in the new document."""

import unittest

import tolvex_window as tw

# A frame the window's page script does not reach (it runs in the top document only), with a field
# and a record of what the frame's document gets.
BLIND_FRAME = """
  const frame = document.createElement('iframe');
  frame.id = 'blind';
  frame.style = 'position: fixed; left: 0; top: 0; width: 640px; height: 160px; border: 0; z-index: 9; background: #fff';
  document.body.append(frame);
  const inner = frame.contentWindow;
  inner.document.body.innerHTML = '<input id="field" style="width: 600px">';
  inner.events = [];
  for (const type of ['keydown', 'pointerdown'])
    inner.addEventListener(type, (event) => inner.events.push(type === 'keydown' ? event.key : type), true);
"""

# Each keydown keeps the page busy for a while.
BUSY_KEYS = """
  document.addEventListener('keydown', () => {
    const end = performance.now() + 300;
    while (performance.now() < end);
  }, true);
"""


def page_program(display, home):
    return tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True,
                     binary=tw.TEST_PAGE_BINARY)


def move(window, x, y):
    return "mousemove --window %d %d %d" % (window, x, y)


class InputOrderTest(unittest.TestCase):
    def test_input_the_page_never_reports_still_goes_in_order(self):
        with tw.Display() as display, tw.Home() as home, page_program(display, home) as app:
            page = app.page()
            page.wait_for("window.pageChecks?.echo")
            window = app.window_id()
            page.run(BLIND_FRAME)
            page.wait_for("Array.isArray(document.getElementById('blind').contentWindow.events)")
            # The frame sits at the page's top left corner: the field's place in it is its place in the window.
            x, y = page.centre("document.getElementById('blind').contentDocument.getElementById('field')")
            frame_events = "return document.getElementById('blind').contentWindow.events"

            # A key that waits for a click the page never reports, then a click that waits for a
            # probe it never answers: each goes once the page stays idle and silent.
            display.xdotool([move(window, x - 100, y), "click 1", "key a"])
            tw.wait_for(lambda: "a" in page.run(frame_events), "the first key in the frame")
            display.xdotool([move(window, x + 100, y), "click 1"])
            tw.wait_for(lambda: page.run(frame_events).count("pointerdown") == 2, "the second click in the frame")
            # A click and a key after that go too: nothing waits for the probe given up on.
            display.xdotool([move(window, x, y), "click 1", "key b"])
            events = tw.wait_for(lambda: "b" in page.run(frame_events) and page.run(frame_events),
                                 "the last key in the frame")
            # The probe, with no page script here to take it, arrives as a key of no meaning.
            self.assertEqual([e for e in events if e != "Unidentified"],
                             ["pointerdown", "a", "pointerdown", "pointerdown", "b"])
            self.assertEqual(page.run("return document.getElementById('blind').contentDocument"
                                      ".getElementById('field').value"), "ab")

    def test_a_click_held_while_the_page_reloads_never_reaches_the_new_document(self):
        with tw.Display() as display, tw.Home() as home, page_program(display, home) as app:
            page = app.page()
            page.wait_for("window.pageChecks?.echo")
            window = app.window_id()
            x, y = page.centre("document.getElementById('copy')")
            page.run(BUSY_KEYS)
            # The click waits behind keys the busy page takes one by one, and the page reloads
            # meanwhile; the new document has the same button where the click was aimed.
            display.xdotool(["type --delay 0 abcdefghij", move(window, x, y), "click 1"])
            page.refresh()
            page.wait_for("window.pageChecks?.echo")
            # The click held for the old document is gone.
            self.assertEqual(page.run("return window.pointerEventsSinceStart"), [])
            # The window still takes clicks: the next one lands.
            display.xdotool([move(window, x + 1, y), "click 1"])
            page.wait_for("window.pointerEventsSinceStart.length === 3")
            self.assertEqual(page.run("return window.pointerEventsSinceStart"), ["pointerdown", "pointerup", "click"])


if __name__ == "__main__":
    unittest.main()
