"""The command bridge in the real window: replies and plain-text rejections, one call at a time
in arrival order, requests too large refused in the page, the framework's commands, and no way in
for other origins."""

import json
import os
import unittest

import tolvex_window as tw


def invoke(page, name, args="undefined"):
    """Calls the bridge; the outcome as {"ok": value} or {"rejected": [type, reason]}."""
    return page.run_async("""
        try { done({ok: await window.__tolvexBridge.invoke(%s, %s)}); }
        catch (e) { done({rejected: [typeof e, e instanceof Error ? 'Error' : e]}); }""" % (json.dumps(name), args))


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = cls.enterClassContext(tw.Display())
        cls.home = cls.enterClassContext(tw.Home())
        cls.app = cls.enterClassContext(tw.Tolvex(cls.display, cls.home, env={"TOLVEX_PORT": str(tw.free_port())},
                                                  automation=True, binary=tw.TEST_PAGE_BINARY))
        cls.page = cls.app.page()
        cls.page.wait_for("window.pageChecks?.echo && window.pageChecks?.version")

    def test_replies_and_plain_text_rejections(self):
        cases = [
            ("echo", '{"a": [1, "two", null], "b": {"c": true}}', {"ok": {"a": [1, "two", None], "b": {"c": True}}}),
            ("echo", "undefined", {"ok": {}}),
            ("fail", '{"message": "Could not save layouts."}', {"rejected": ["string", "Could not save layouts."]}),
            ("throw", "undefined", {"rejected": ["string", "Command throw failed: test fault"]}),
            ("no_such_command", "{}", {"rejected": ["string", "Command no_such_command not found"]}),
            ("Echo", "{}", {"rejected": ["string", "Command Echo not found"]}),
            ("app.version", "undefined", {"ok": "1.0.9"}),
            ("app.hide", "{}", {"rejected": ["string", "Command app.hide not found"]}),
            ("updater.download", "{}", {"rejected": ["string", "Command updater.download not found"]}),
            ("echo", '"\\u2713 \\ud83d\\ude00 \\n"', {"ok": "\u2713 \U0001F600 \n"}),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(invoke(self.page, name, args), expected)

    def test_requests_larger_than_the_program_takes_are_refused_unread(self):
        # The limit is 112 MiB, counted in UTF-8 as the program counts it (one, two and four bytes).
        cases = [
            ("{a: 'x'.repeat(117440510) + '\\u00e9\\ud83d\\ude00'}", 117440510 + len('{"a":""}') + 2 + 4),
            ("new Uint8Array(117440513)", 117440513),
        ]
        for args, size in cases:
            with self.subTest(size=size):
                # Refused in the page, before the call ahead of it is answered; in the program it
                # would wait its turn.
                order = self.page.run_async("""
                    const bridge = window.__tolvexBridge, order = [];
                    const before = bridge.invoke('reply_later', {delayMs: 300}).then(() => order.push('before'));
                    const large = bridge.invoke('echo', %s).catch((e) => order.push(e));
                    await Promise.all([before, large]);
                    done(order);""" % args)
                refusal = ("Command echo refused: its request of %d bytes is larger than the limit of 117440512 bytes"
                           % size)
                self.assertEqual(order, [refusal, "before"])
        # The bridge goes on answering.
        self.assertEqual(invoke(self.page, "echo", "{n: 1}"), {"ok": {"n": 1}})

    def test_a_late_reply_keeps_later_calls_waiting_in_order(self):
        order = self.page.run_async("""
            const bridge = window.__tolvexBridge, order = [];
            const calls = [
              bridge.invoke('reply_later', {delayMs: 2000, n: 1}).then((v) => order.push(v.n)),
              bridge.invoke('echo', {n: 2}).then((v) => order.push(v.n)),
              bridge.invoke('fail', {message: 'three'}).catch((e) => order.push(e)),
              bridge.invoke('reply_later', {delayMs: 0, n: 4}).then((v) => order.push(v.n)),
            ];
            // The page stays responsive meanwhile: its next timer fires while the first call waits
            // (the reply's 2 s leave room for a slow machine; bench/bridge_latency.py measures it).
            let ticked = false;
            setTimeout(() => { ticked = order.length === 0; }, 0);
            await Promise.all(calls);
            done({order, ticked});""")
        self.assertEqual(order, {"order": [1, 2, "three", 4], "ticked": True})

    def test_autostart_commands(self):
        entry = os.path.join(self.home.env["XDG_CONFIG_HOME"], "autostart", "tolvex.desktop")
        self.assertEqual(invoke(self.page, "autostart.isEnabled"), {"ok": False})
        self.assertEqual(invoke(self.page, "autostart.enable"), {"ok": None})
        self.assertEqual(invoke(self.page, "autostart.isEnabled"), {"ok": True})
        self.assertIn('Exec="%s"\n' % tw.TEST_PAGE_BINARY.replace("%", "%%"), self.home.read(entry))
        self.assertEqual(invoke(self.page, "autostart.disable"), {"ok": None})
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(invoke(self.page, "autostart.isEnabled"), {"ok": False})

    def test_updater_commands_answer_only_the_applications_own_page(self):
        # The test build has no signing key: the updater answers in plain text and fetches nothing.
        self.assertEqual(invoke(self.page, "updater.check"),
                         {"rejected": ["string", "Updates are not configured for this build"]})
        self.assertEqual(invoke(self.page, "updater.downloadAndInstall"),
                         {"rejected": ["string", "No update to install: check for updates first"]})
        # A page of another origin (a sandboxed frame) tries every way to the updater it could have:
        # its own bridge, the parent's, and the bridge's event channel in both documents.
        self.page.run("""
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            document.body.append(frame);""")
        self.page.switch_to_frame(0)
        try:
            tried = self.page.run("""
                window.replies = [];
                document.addEventListener('tolvex-bridge:reply', (e) => window.replies.push(String(e.detail)));
                const call = () => new CustomEvent('tolvex-bridge:call', {detail: '1\\n"updater.check"\\n{}'});
                const attempt = (route) => { try { route(); return 'reached'; } catch (e) { return e.name; } };
                return {
                  origin: window.origin,
                  own: typeof window.__tolvexBridge,
                  parentBridge: attempt(() => parent.__tolvexBridge.invoke('updater.check', {})),
                  ownChannel: attempt(() => document.dispatchEvent(call())),
                  parentChannel: attempt(() => parent.document.dispatchEvent(call())),
                };""")
            self.assertEqual(tried, {"origin": "null", "own": "undefined", "parentBridge": "SecurityError",
                                     "ownChannel": "reached", "parentChannel": "SecurityError"})
            self.page.switch_to_frame(None)
            # No answer comes back to the frame: calls are answered in arrival order, so once a
            # later call of the page is answered, one that the frame got through would have been.
            self.assertEqual(invoke(self.page, "echo", "{}"), {"ok": {}})
            self.page.switch_to_frame(0)
            self.assertEqual(self.page.run("return window.replies"), [])
        finally:
            self.page.switch_to_frame(None)
            self.page.run("document.querySelectorAll('iframe').forEach((f) => f.remove())")

    def test_the_bridge_is_a_frozen_object_only_in_the_main_frame(self):
        self.assertEqual(self.page.run("""
            const b = window.__tolvexBridge;
            try { window.__tolvexBridge = null; } catch (e) {}
            return [typeof b.invoke, Object.isFrozen(b), window.__tolvexBridge === b, typeof window.webkit];"""),
            ["function", True, True, "undefined"])

    def after_refusals(self, server):
        """Waits until the navigations the page started so far have been decided and any request
        they made has reached `server`: a refused load has no event to wait for. The program decides
        them in the order they came, before a bridge call made after them (a timer's turn later, so
        that a scheduled navigation has started); a load that is let through asks `server` before
        the page's own request that follows, which is then waited for."""
        self.page.run_async("""
            await new Promise((resolve) => setTimeout(resolve, 0));
            await window.__tolvexBridge.invoke('echo', {});
            const control = new Image();
            control.src = arguments[0] + '/after-refusals.png';
            document.body.append(control);
            done(1);""", server.url)
        tw.wait_for(lambda: "/after-refusals.png" in server.paths, "the page's request after the refusals")
        self.page.run("document.querySelectorAll('img').forEach((i) => i.remove())")
        seen = [path for path in server.paths if path != "/after-refusals.png"]
        server.paths.clear()
        return seen

    def test_other_origins_cannot_reach_the_bridge(self):
        with tw.RecordingServer() as server:
            opened = self.page.run("""
                const other = document.createElement('iframe');
                other.id = 'other';
                other.src = arguments[0] + '/frame.html';
                const sandboxed = document.createElement('iframe');
                sandboxed.sandbox = 'allow-scripts';
                document.body.append(sandboxed, other);
                return window.open(arguments[0] + '/popup.html') === null;""", server.url)
            self.assertTrue(opened)
            self.assertEqual(self.after_refusals(server), [])
            self.assertEqual(self.page.run("return document.getElementById('other').contentDocument?.location.href"),
                             "about:blank")
            # In the sandboxed frame the page has another (opaque) origin: no bridge, no handler,
            # and the parent's bridge is out of reach.
            self.page.switch_to_frame(0)
            try:
                self.assertEqual(self.page.run("""
                    let parentBridge;
                    try { parentBridge = typeof parent.__tolvexBridge; } catch (e) { parentBridge = 'blocked'; }
                    return [window.origin, typeof window.__tolvexBridge, typeof window.webkit, parentBridge];"""),
                    ["null", "undefined", "undefined", "blocked"])
            finally:
                self.page.switch_to_frame(None)
            # Navigations away from the application are refused, with no request made: the page
            # is the one it was (a mark set on it is still there).
            self.page.run("window.stayed = true")
            for target in (server.url + "/away.html", "file:///etc/hostname", "data:text/html,<p>x</p>"):
                self.page.run("location.href = arguments[0]", target)
                self.assertEqual(self.after_refusals(server), [])
                self.assertEqual(self.page.run("return window.stayed === true && location.href"),
                                 "tolvex://localhost/index.html")
            self.assertEqual(self.page.url(), "tolvex://localhost/index.html")
            self.page.run("document.querySelectorAll('iframe').forEach((f) => f.remove())")


if __name__ == "__main__":
    unittest.main()
