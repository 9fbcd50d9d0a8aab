"""The window "main" as the window system sees it, and how the program starts and ends."""

import json
import os
import subprocess
import unittest

import tolvex_window as tw


class WindowTest(unittest.TestCase):
    def test_title_size_hints_and_icon(self):
        with tw.Display() as display, tw.Home() as home, tw.Tolvex(display, home) as app:
            window = app.window_id()
            props = display.xprop(window, "WM_NAME", "WM_CLASS", "WM_NORMAL_HINTS")
            self.assertIn('WM_NAME(STRING) = "Tolvex"', props)
            self.assertIn('WM_CLASS(STRING) = "tolvex", "Tolvex"', props)
            self.assertIn("program specified minimum size: 900 by 680", props)
            self.assertNotIn("maximum size", props)
            self.assertEqual(tw.wait_for(lambda: display.geometry(window) == (1120, 820) and (1120, 820),
                                         "the default size"), (1120, 820))
            icon = display.xprop(window, "-notype", "32c", "_NET_WM_ICON")
            values = [int(v) for v in icon.split("=", 1)[1].replace(",", " ").split()]
            self.assertEqual(values[:2], [32, 32])
            pixels = values[2:]
            self.assertEqual(len(pixels), 32 * 32)
            self.assertEqual(pixels[0], 0xFF1867D8)          # opaque blue corner (ARGB)
            self.assertEqual(pixels[9 * 32 + 16], 0xFFFFFFFF)  # white bar of the "T"
            # Pixel for pixel the picture that the icon script drew with every other icon.
            with open(os.path.join(tw.SOURCE_DIR, "src", "app", "icons", "window-icon.rgba"), "rb") as f:
                rgba = f.read()
            self.assertEqual(pixels, [int.from_bytes(bytes([rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]]), "big")
                                      for i in range(0, len(rgba), 4)])

    def test_a_second_start_opens_its_own_window(self):
        with tw.Display() as display, tw.Home() as home:
            env = {"TOLVEX_PORT": str(tw.free_port())}
            with tw.Tolvex(display, home, env=env) as first, tw.Tolvex(display, home, env=env) as second:
                first_window, second_window = first.window_id(), second.window_id()
                self.assertNotEqual(first_window, second_window)
                self.assertIsNone(first.process.poll())
                self.assertIsNone(second.process.poll())

    def test_command_line_arguments_are_ignored(self):
        args = ["--display=:4242", "--help", "--gtk-debug=all", "--unknown-option", "page.html", "-x"]
        with tw.Display() as display, tw.Home() as home:
            with tw.Tolvex(display, home, args=args, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True,
                           binary=tw.TEST_PAGE_BINARY) as app:
                page = app.page()
                page.wait_for("window.pageChecks?.echo?.ok")
                self.assertEqual(page.url(), "tolvex://localhost/index.html")
                self.assertIn('"Tolvex"', display.xprop(app.window_id(), "WM_NAME"))
                self.assertIn("http://127.0.0.1:%d (local)" % app.port, app.url_line())
                app.close_window()
                self.assertEqual(app.wait_exit(), 0)
            self.assertNotIn("Usage", app.stderr())

    def test_without_a_display_it_ends_with_101_and_creates_nothing(self):
        with tw.Home() as home:
            env = dict(os.environ)
            env.update(home.env)
            for name in ("DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(name, None)
            run = subprocess.run([tw.TOLVEX_BINARY], env=env, capture_output=True, text=True, timeout=tw.DEADLINE)
            self.assertEqual(run.returncode, 101, run.stderr)
            self.assertTrue(run.stderr.startswith("error while running Tolvex app: "), run.stderr)
            self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
            # Nothing of the program's own exists (GTK may make the empty cache base folder).
            self.assertEqual([f for f in home.files() if f != ".cache"], [])


class ClosingTest(unittest.TestCase):
    def test_closing_ends_at_once_while_a_client_waits_in_a_step_delay(self):
        with tw.Display() as display, tw.Home() as home:
            os.makedirs(home.config_dir)
            waiting = {"type": "multi_action", "steps": [
                {"delayMs": 0, "action": {"type": "set_variable", "name": "started", "value": "yes"}},
                {"delayMs": 60000, "action": {"type": "none"}}]}
            store = {"version": 1, "activeLayoutId": "a", "layouts": [{"id": "a", "name": "A", "layout": {
                "version": 1, "columns": 1, "rows": 1, "buttons": [{"label": "Wait", "action": waiting}]}}]}
            with open(os.path.join(home.config_dir, "grid-layout.json"), "w") as f:
                json.dump(store, f)
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}) as app:
                app.url_line()
                tw.wait_for(lambda: tw.port_open(app.port), "the LAN server")
                token = home.read(home.config_dir, "lan-token.txt")
                client = tw.WebSocket(app.port)
                client.send(json.dumps({"type": "auth", "token": token}))
                self.assertTrue(client.receive().endswith('"type":"grid/layout"}'))
                client.send('{"type":"grid/press","payload":{"index":0}}')
                # The first step has run: the press now waits out its minute-long delay.
                variables = os.path.join(home.config_dir, "variables.json")
                tw.wait_for(lambda: "STARTED" in home.read(variables), "the first step")
                app.close_window()
                self.assertEqual(app.wait_exit(timeout=30), 0, app.stderr())
                client.close()


if __name__ == "__main__":
    unittest.main()
