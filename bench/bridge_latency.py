"""How fast the command bridge of the real window answers, and how soon the page's own timers fire
while a call waits: the program over the window tests' page (tolvex-test-page, built by the dev
preset) on a private Xvfb display, driven through WebKitWebDriver like the window tests. Prints:

- the round trip of "echo" (page to program and back), one call at a time;
- the round trip of "reply_later" with no delay, which answers from a runtime thread;
- how late a 400 ms "reply_later" answers beyond its 400 ms;
- how late a page timer of 50 ms fires while that call waits.

Never run by the tests. From the source tree:

    /usr/bin/python3 bench/bridge_latency.py [runs]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))

import tolvex_window as tw  # noqa: E402


def summary(values):
    ordered = sorted(values)
    at = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]  # noqa: E731
    # WebKit gives the page whole milliseconds.
    return "median %.0f ms, p95 %.0f ms, max %.0f ms (%d calls)" % (at(0.5), at(0.95), ordered[-1], len(ordered))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with tw.Display() as display, tw.Home() as home, \
            tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True,
                      binary=tw.TEST_PAGE_BINARY) as app:
        page = app.page()
        page.wait_for("window.pageChecks?.echo")
        figures = page.run_async("""
            const bridge = window.__tolvexBridge, runs = arguments[0];
            const timed = async (name, args) => {
              const times = [];
              for (let i = 0; i < runs; i += 1) {
                const start = performance.now();
                await bridge.invoke(name, args);
                times.push(performance.now() - start);
              }
              return times;
            };
            const echo = await timed('echo', {n: 1, text: 'x'.repeat(64)});
            const later = await timed('reply_later', {delayMs: 0});
            const lateReply = [], lateTimer = [];
            for (let i = 0; i < Math.min(runs, 20); i += 1) {
              const start = performance.now();
              let fired = null;
              setTimeout(() => { fired = performance.now(); }, 50);
              await bridge.invoke('reply_later', {delayMs: 400});
              lateReply.push(performance.now() - start - 400);
              if (fired !== null) lateTimer.push(fired - start - 50);
            }
            done({echo, later, lateReply, lateTimer});""", runs)
    print("echo round trip: " + summary(figures["echo"]))
    print("reply_later (0 ms) round trip: " + summary(figures["later"]))
    print("reply_later (400 ms) beyond its delay: " + summary(figures["lateReply"]))
    if figures["lateTimer"]:
        print("a 50 ms page timer while that call waits, beyond 50 ms: " + summary(figures["lateTimer"]))
    else:
        print("a 50 ms page timer while that call waits: never fired before the reply")


if __name__ == "__main__":
    main()
