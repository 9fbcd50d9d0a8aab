"""The real program starting against temporary XDG folders: the files it creates and the lines it
prints, a second start that rewrites nothing, rules pruned against the layouts, a read-only
configuration folder, a setup that fails, a second program on a taken port, the open-file limit
raised, and the web application in the window; and the ports the window helper hands out."""

import contextlib
import json
import os
import re
import resource
import socket
import subprocess
import unittest
import urllib.request

import tolvex_window as tw

SCREENSHOT = os.environ.get("TOLVEX_SCREENSHOT")  # where to keep a picture of the window, if set

DEFAULT_RULES = '{\n  "version": 1,\n  "enabled": false,\n  "fallbackLayoutId": "default",\n  "rules": []\n}'
URL_LINE = re.compile(r"tolvex LAN server URL: http://127\.0\.0\.1:(\d+) \(local\)$"
                      r"|tolvex LAN server URLs: http://127\.0\.0\.1:(\d+) \(local\), http://[0-9.]+:\2 \(LAN\)$")


def program_lines(app):
    """What the program itself printed (libraries may add their own lines)."""
    prefixes = ("tolvex ", "smart layout ", "failed ", "Failed ")
    return [line for line in app.stderr().splitlines() if line.startswith(prefixes)]


def snapshot(folder):
    """Every file of the folder with its inode, modification time and bytes."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.stat(path)
        with open(path, "rb") as f:
            out[name] = (st.st_ino, st.st_mtime_ns, f.read())
    return out


def open_file_limits(pid):
    """The soft and hard "Max open files" of a process, as /proc shows them."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                values = line[len("Max open files"):].split()[:2]
                return tuple(resource.RLIM_INFINITY if v == "unlimited" else int(v) for v in values)
    return None


def layout(id_):
    return {"id": id_, "name": id_.upper(), "layout": {"version": 1, "columns": 1, "rows": 1, "buttons": [
        {"label": "Key", "action": {"type": "none"}}]}}


def rule(id_, layout_id):
    return {"id": id_, "appMatcher": "x", "layoutId": layout_id, "browserTabUrlRegex": "", "userVariableName": "",
            "enabled": True, "matchType": "contains", "source": "focused_application"}


class StartupTest(unittest.TestCase):
    def start(self, display, home, **kwargs):
        env = {"TOLVEX_PORT": str(tw.free_port())}
        env.update(kwargs.pop("env", {}))
        return tw.Tolvex(display, home, env=env, **kwargs)

    def start_and_close(self, display, home):
        """One whole run: started, left once the URLs are printed, closed as a user does."""
        with self.start(display, home) as app:
            app.url_line()
            app.close_window()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_fresh_start_creates_the_stores_and_prints_its_lines_in_order(self):
        with tw.Display() as display, tw.Home() as home, self.start(display, home) as app:
            app.window_id()
            url_line = app.url_line()
            lines = program_lines(app)
            self.assertEqual(len(lines), 2, lines)
            self.assertTrue(lines[0].startswith("tolvex frontend dir resolved: "), lines)
            web_dir = lines[0][len("tolvex frontend dir resolved: "):]
            self.assertEqual(lines[1], url_line)
            match = URL_LINE.match(url_line)
            self.assertTrue(match, url_line)
            self.assertEqual(match.group(1) or match.group(2), app.extra_env["TOLVEX_PORT"])

            self.assertRegex(home.read(home.config_dir, "lan-token.txt"), r"^[A-Z0-9]{6}$")
            self.assertEqual(home.read(home.config_dir, "smart-layout.json"), DEFAULT_RULES)
            self.assertEqual(home.read(home.config_dir, "autostart-default-initialized"), "1\n")
            self.assertEqual(os.path.getsize(os.path.join(home.config_dir, "action-logs.jsonl")), 0)
            self.assertEqual(sorted(os.listdir(home.config_dir)),
                             ["action-logs.jsonl", "autostart-default-initialized", "grid-layout.json",
                              "lan-token.txt", "scripts.json", "smart-layout.json", "variables.json"])
            self.assertTrue(os.path.isdir(os.path.join(home.data_dir, "media-assets")))
            self.assertFalse(os.path.exists(os.path.join(home.path, ".config", "autostart")))

            # LAN clients get the web folder it found.
            port = int(app.extra_env["TOLVEX_PORT"])
            tw.wait_for(lambda: tw.port_open(port), "the LAN server")
            with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=tw.DEADLINE) as response:
                served = response.read()
            with open(os.path.join(web_dir, "index.html"), "rb") as f:
                self.assertEqual(served, f.read())

    def test_a_second_start_rewrites_nothing(self):
        with tw.Display() as display, tw.Home() as home:
            self.start_and_close(display, home)
            before = snapshot(home.config_dir)
            with self.start(display, home) as app:
                app.url_line()
                app.window_id()
                self.assertEqual(len(program_lines(app)), 2, app.stderr())
                self.assertEqual(snapshot(home.config_dir), before)

    def test_rules_for_missing_layouts_are_pruned_once(self):
        with tw.Display() as display, tw.Home() as home:
            os.makedirs(home.config_dir)
            store = {"version": 1, "activeLayoutId": "a", "layouts": [layout("a"), layout("b")]}
            config = {"version": 1, "enabled": False, "fallbackLayoutId": "gone",
                      "rules": [rule("keep", "a"), rule("drop", "gone"), rule("also", "b")]}
            with open(os.path.join(home.config_dir, "grid-layout.json"), "w") as f:
                json.dump(store, f)
            rules_path = os.path.join(home.config_dir, "smart-layout.json")
            with open(rules_path, "w") as f:
                json.dump(config, f)
            self.start_and_close(display, home)
            self.assertEqual([n for n in os.listdir(home.config_dir) if ".broken-" in n], [])
            saved = json.loads(home.read(rules_path))
            self.assertEqual([r["id"] for r in saved["rules"]], ["keep", "also"])
            self.assertEqual(saved["fallbackLayoutId"], "gone")  # the fallback is not pruned
            pruned = snapshot(home.config_dir)["smart-layout.json"]
            with self.start(display, home) as app:
                app.url_line()
                self.assertEqual(snapshot(home.config_dir)["smart-layout.json"], pruned)

    def test_unusable_store_files_are_replaced_and_kept_aside(self):
        with tw.Display() as display, tw.Home() as home:
            os.makedirs(home.config_dir)
            unusable = {"grid-layout.json": b"{\"version\": 1,", "scripts.json": b"\xff\xfe not text",
                        "smart-layout.json": b"[]", "variables.json": b'{"version":1,"userVariables":[{}]}',
                        "lan-token.txt": b"short"}
            for name, data in unusable.items():
                with open(os.path.join(home.config_dir, name), "wb") as f:
                    f.write(data)
            self.start_and_close(display, home)
            self.assertRegex(home.read(home.config_dir, "lan-token.txt"), r"^[A-Z0-9]{6}$")
            self.assertEqual(home.read(home.config_dir, "smart-layout.json"), DEFAULT_RULES)
            kept = {}
            for name in os.listdir(home.config_dir):
                if ".broken-" in name:
                    with open(os.path.join(home.config_dir, name), "rb") as f:
                        kept[name.split(".broken-")[0]] = f.read()
            # The token's old bytes may be a secret: it is replaced without a copy.
            self.assertEqual(kept, {n: d for n, d in unusable.items() if n != "lan-token.txt"})
            before = snapshot(home.config_dir)
            with self.start(display, home) as app:
                app.url_line()
                self.assertEqual(snapshot(home.config_dir), before)

    def test_a_read_only_configuration_folder_starts_when_nothing_needs_writing(self):
        with tw.Display() as display, tw.Home() as home:
            self.start_and_close(display, home)
            os.remove(os.path.join(home.config_dir, "autostart-default-initialized"))
            before = snapshot(home.config_dir)
            folder = home.config_dir
            probe = subprocess.run(["unshare", "-m", "sh", "-c",
                                    'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0"', folder],
                                   capture_output=True, text=True)
            if probe.returncode != 0:
                self.skipTest("mount namespaces are refused here (unshare -m): " + probe.stderr.strip())
            script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$1"'
            with tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, binary="unshare",
                           args=["-m", "sh", "-c", script, folder, tw.TOLVEX_BINARY]) as app:
                app.url_line()
                app.window_id()
                lines = program_lines(app)
                self.assertIn("failed to initialize action logs file: Read-only file system (os error 30)", lines)
                self.assertIn("failed to write autostart marker: Read-only file system (os error 30)", lines)
                self.assertIsNone(app.process.poll())
            self.assertEqual(snapshot(home.config_dir), before)

    def test_a_failed_setup_ends_with_101_before_the_media_folder(self):
        with tw.Display() as display, tw.Home() as home:
            with open(home.env["XDG_CONFIG_HOME"], "w") as f:
                f.write("a file where the folder should be")
            with self.start(display, home) as app:
                self.assertEqual(app.wait_exit(), 101)
            self.assertIn("Failed to setup app: Not a directory (os error 20)\n", app.stderr())
            self.assertFalse(os.path.exists(os.path.join(home.data_dir, "media-assets")))

    def test_a_second_program_on_a_taken_port_prints_its_urls_then_the_failure_and_keeps_the_window(self):
        with tw.Display() as display, tw.Home() as first_home, tw.Home() as home:
            with self.start(display, first_home) as first:
                # Entered once the first program listens on its port.
                port = first.port
                with self.start(display, home, env={"TOLVEX_PORT": str(port)}, automation=True) as app:
                    app.wait_stderr("tolvex LAN server failed: Address already in use (os error 98)\n")
                    lines = program_lines(app)
                    self.assertEqual(len(lines), 3, lines)
                    self.assertTrue(lines[0].startswith("tolvex frontend dir resolved: "), lines)
                    match = URL_LINE.match(lines[1])
                    self.assertTrue(match, lines)
                    self.assertEqual(match.group(1) or match.group(2), str(port))
                    self.assertEqual(lines[2], "tolvex LAN server failed: Address already in use (os error 98)")
                    # The window goes on, and shows the server as stopped.
                    page = app.page()
                    self.assertEqual(page.run_async("done(await window.__tolvexBridge.invoke('app.version'))"),
                                     "1.0.9")
                    dashboard = page.run_async("done(await window.__tolvexBridge.invoke('get_server_dashboard'))")
                    self.assertEqual(dashboard["websocketServerRunning"], False, dashboard)
                    self.assertEqual(dashboard["lastServerError"], "Address already in use (os error 98)")
                    self.assertIsNone(app.process.poll())
                self.assertTrue(tw.listens_on(first.process.pid, port))

    def test_test_ports_lie_below_the_outgoing_range_where_there_is_room(self):
        cases = [((32768, 60999), (10000, 32767)),
                 ((15000, 65000), (10000, 14999)),
                 ((10050, 65535), (1024, 10049)),
                 ((1024, 60000), (60001, 65535)),
                 ((1024, 65500), None)]
        for outgoing, window in cases:
            self.assertEqual(tw.test_port_window(*outgoing), window, outgoing)
        window = tw.machine_port_window()
        if window:
            for _ in range(20):
                self.assertTrue(window[0] <= tw.free_port() <= window[1])

    def test_the_soft_open_file_limit_is_raised_to_the_hard_one(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= 1024:
            self.skipTest("the hard open-file limit is %d, nothing to raise to" % hard)
        with tw.Display() as display, tw.Home() as home, contextlib.ExitStack() as stack:
            # The common desktop limit, inherited by the program as a session would hand it on.
            resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
            try:
                app = stack.enter_context(self.start(display, home))
            finally:
                resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
            app.url_line()
            self.assertEqual(open_file_limits(app.process.pid), (hard, hard))

    def test_the_window_shows_the_web_application(self):
        with tw.Display() as display, tw.Home() as home, self.start(display, home, automation=True) as app:
            page = app.page()
            page.wait_for("document.querySelector('#root')?.childElementCount > 0")
            self.assertEqual(page.url(), "tolvex://localhost/index.html")
            self.assertEqual(page.run("return document.title"), "Tolvex")
            # The desktop role: the editor, never the LAN panel's token screen.
            self.assertEqual(page.run("return document.querySelectorAll('input[type=password]').length"), 0)
            # The test program's commands are not part of the program.
            self.assertEqual(page.run_async("""
                try { await window.__tolvexBridge.invoke('echo', {}); done('answered'); }
                catch (e) { done(e); }"""), "Command echo not found")
            if SCREENSHOT:
                page.screenshot(SCREENSHOT)


if __name__ == "__main__":
    unittest.main()
