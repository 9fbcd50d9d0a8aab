"""The program's desktop commands through the real window's bridge: one round trip per command group
(server and token, action log, layouts with a connected panel, smart layout, scripts, variables,
media with a 60 MB upload, the launch aids with a desktop-portal mock on the window's bus), the
bridge's refusal texts, and the command host tolvex-host giving the same replies as the window."""

import json
import os
import subprocess
import tempfile
import time
import unittest

import tolvex_window as tw

HOST_BINARY = os.environ.get("TOLVEX_HOST_BINARY",
                             os.path.join(tw.SOURCE_DIR, "build", "dev", "programs", "tolvex-host"))
PORTAL_MOCK = os.path.join(tw.SOURCE_DIR, "tests", "desktop", "portal_filechooser.py")


def invoke(page, name, args="{}"):
    """Calls the bridge with `args` (a script expression); {"ok": value} or {"error": text}."""
    return page.run_async("""
        try { done({ok: await window.__tolvexBridge.invoke(%s, %s)}); }
        catch (e) { done({error: e}); }""" % (json.dumps(name), args))


def ok(page, name, args=None):
    outcome = invoke(page, name, json.dumps(args if args is not None else {}))
    if "ok" not in outcome:
        raise AssertionError("%s failed: %r" % (name, outcome))
    return outcome["ok"]


class PortalMock:
    """The desktop portal's FileChooser on the display's session bus, answering `caller_pid`."""

    def __init__(self, display, caller_pid, uris):
        self.log = tempfile.NamedTemporaryFile(prefix="tolvex-portal-", suffix=".log", delete=False).name
        parameters = json.dumps({"response": 0, "uris": uris, "caller_pid": caller_pid})
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--session", "-t", PORTAL_MOCK, "-l", self.log, "-p", parameters],
            env=display.child_env({"PYTHONDONTWRITEBYTECODE": "1"}), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        line = self.process.stderr.readline()
        if line != "portal mock ready\n":
            raise RuntimeError("the portal mock did not start: %r" % line)

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stderr.close()
        os.unlink(self.log)


class CommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = cls.enterClassContext(tw.Display())
        cls.home = cls.enterClassContext(tw.Home())
        cls.app = cls.enterClassContext(tw.Tolvex(cls.display, cls.home, env={"TOLVEX_PORT": str(tw.free_port())},
                                                  automation=True))
        cls.port = cls.app.port
        cls.page = cls.app.page()
        cls.page.wait_for("document.querySelector('.desktop-shell') !== null")

    def config(self, name):
        return json.loads(self.home.read(self.home.config_dir, name))

    def test_server_token_and_action_log(self):
        info = ok(self.page, "set_server_token", {"token": " QWE123 "})
        self.assertEqual(info["token"], "QWE123")
        self.assertEqual(info["localUrl"], "http://127.0.0.1:%d" % self.port)
        self.assertEqual(self.home.read(self.home.config_dir, "lan-token.txt"), "QWE123")
        self.assertEqual(ok(self.page, "get_server_dashboard")["websocketServerRunning"], True)
        self.assertEqual(ok(self.page, "clear_action_logs"), {"totalCount": 0, "storageBytes": 0})
        self.assertEqual(ok(self.page, "get_action_logs_page", {"page": None})["pageSize"], 100)

    def test_layouts_reach_the_file_and_a_connected_panel(self):
        panel = tw.WebSocket(self.port)
        try:
            panel.send(json.dumps({"type": "auth", "token": ok(self.page, "get_server_info")["token"]}))
            self.assertEqual(json.loads(panel.receive())["type"], "grid/layout")
            store = ok(self.page, "get_grid_layouts")
            store["layouts"][0]["name"] = "Renamed in the window"
            self.assertEqual(ok(self.page, "set_grid_layouts", {"store": store}), store)
            self.assertEqual(self.config("grid-layout.json"), store)
            sent = json.loads(panel.receive())
            self.assertEqual(sent["type"], "grid/layout")
            self.assertEqual(sent["payload"], ok(self.page, "get_grid_layout"))
        finally:
            panel.close()
        self.assertEqual(ok(self.page, "get_smart_layout_config"), self.config("smart-layout.json"))

    def test_scripts_and_variables(self):
        scripts = ok(self.page, "upsert_user_script",
                     {"script": {"name": "Greet", "language": "bash", "code": "printf hi"}})
        self.assertEqual([s["name"] for s in scripts["scripts"]], ["Greet"])
        self.assertEqual(self.config("scripts.json"), scripts)
        # The script waits for a file; meanwhile the window's main loop still answers WebDriver, which
        # it could not if the command held it until the script ended.
        go = os.path.join(self.home.path, "go")
        code = "while [ ! -e '%s' ]; do sleep 0.01; done; printf done" % go
        self.page.run("window.__run = window.__tolvexBridge.invoke('run_user_script', {script: ['bash', arguments[0]]});"
                      "return true", code)
        self.assertEqual(self.page.run("return document.title"), "Tolvex")
        open(go, "w").close()
        self.assertEqual(self.page.run_async("done(await window.__run)"),
                         {"ok": True, "exitCode": 0, "stdout": "done", "stderr": "", "message": "Script finished successfully."})
        snapshot = ok(self.page, "upsert_user_variable", {"name": "MODE", "value": "b", "previousName": None})
        self.assertIn({"name": "MODE", "value": "b"}, snapshot["userVariables"])
        self.assertEqual(self.config("variables.json")["userVariables"], [{"name": "MODE", "value": "b"}])
        self.assertNotIn("MODE", [v["name"] for v in ok(self.page, "delete_user_variable", {"name": "MODE"})["userVariables"]])

    def test_media_with_a_60_mb_upload(self):
        self.assertEqual(ok(self.page, "create_media_folder", {"folderPath": "clips"}), ["clips"])
        uploaded = self.page.run_async("""
            const dataUrl = 'data:image/png;base64,' + 'AAAA'.repeat(15000000);
            const started = performance.now();
            const info = await window.__tolvexBridge.invoke('upload_media_asset',
                {fileName: 'big.png', dataUrl, folderPath: 'clips'});
            done({info, ms: performance.now() - started});""")
        info = uploaded["info"]
        self.assertEqual(info["sizeBytes"], 45000000)
        self.assertEqual(os.path.getsize(os.path.join(self.home.data_dir, "media-assets", info["id"])), 45000000)
        print("60 MB upload through the window's bridge: %.0f ms" % uploaded["ms"])
        self.assertEqual([a["id"] for a in ok(self.page, "list_media_assets")], [info["id"]])
        self.assertEqual(ok(self.page, "delete_media_asset", {"assetId": info["id"]}), [])
        self.assertEqual(ok(self.page, "delete_media_folder", {"folderPath": "clips"}), [])

    def test_launch_aids_with_the_portal(self):
        self.assertEqual(ok(self.page, "list_installed_applications"), [])
        portal = PortalMock(self.display, self.app.process.pid, ["file:///opt/My%20Apps/run%E2%9C%93"])
        try:
            self.assertEqual(ok(self.page, "pick_launch_command"), "/opt/My Apps/run\u2713")
            with open(portal.log) as f:
                self.assertIn('OpenFile "" "Select app or executable"', f.read())
        finally:
            portal.close()

    def test_refusals_reach_the_page_as_plain_texts(self):
        cases = [
            ("set_server_token", "{}",
             "invalid args `token` for command `set_server_token`: command set_server_token missing required key token"),
            ("set_server_token", "{token: 'abc123'}", "Token must be exactly 6 characters using A-Z and 0-9 only"),
            ("set_server_token", "new Uint8Array([65, 66])",
             "invalid args `token` for command `set_server_token`: command set_server_token expected a value for key "
             "token but the IPC call used a bytes payload"),
            ("get_action_logs_page", "{page: -1}",
             "invalid args `page` for command `get_action_logs_page`: invalid value: integer `-1`, expected u32"),
            ("delete_media_asset", "{assetId: 'nope.png'}", "Asset not found."),
            ("Get_server_info", "{}", "Command Get_server_info not found"),
        ]
        for name, args, error in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(invoke(self.page, name, args), {"error": error})
        # A command that reads no argument ignores raw bytes.
        self.assertEqual(invoke(self.page, "list_installed_applications", "new ArrayBuffer(4)"), {"ok": []})

    def test_the_command_host_answers_as_the_window_does(self):
        # Name, arguments, and the part of the value compared (the system variables are the desktop's
        # own: the focus differs between a window and no window).
        calls = [
            ("set_server_token", {"token": "HOST42"}, None),
            ("get_server_info", {}, None),
            ("get_grid_layout", {}, None),
            ("get_smart_layout_config", {}, None),
            ("upsert_user_variable", {"name": "HOSTED", "value": "1"}, "userVariables"),
            ("delete_user_variable", {"name": "HOSTED"}, "userVariables"),
            ("get_action_logs_page", {"page": 0, "pageSize": 1000}, None),
            ("run_user_script", {"script": {"language": "bash", "code": "printf out; printf err >&2; exit 3"}}, None),
            ("create_media_folder", {"folderPath": "a/b"}, None),
            ("delete_media_folder", {"folderPath": "a/b"}, None),
            ("list_installed_applications", {}, None),
            ("set_grid_layout", {"layout": {"columns": 9}}, None),
            ("delete_user_script", {"scriptId": "nope"}, None),
            ("no_such_command", {}, None),
        ]

        def normalised(outcome, port, key):
            if key and "ok" in outcome:
                outcome = {"ok": outcome["ok"][key]}
            text = json.dumps(outcome, sort_keys=True)
            return text.replace(":%d" % port, ":{port}").replace('"port": %d' % port, '"port": "{port}"')

        def start_host(home):
            """The command host on a free port, started again on another when a program took it
            first (the host then ends with status 1 before it answers)."""
            for _ in range(tw.PORT_ATTEMPTS):
                port = tw.free_port()
                env = dict(os.environ, TOLVEX_PORT=str(port), **home.env)
                host = subprocess.Popen([HOST_BINARY], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
                try:
                    host.stdin.write(json.dumps({"id": -1, "name": "get_action_logs_stats"}) + "\n")
                    host.stdin.flush()
                    if host.stdout.readline():
                        return host, port
                except BrokenPipeError:
                    pass
                self.assertEqual(host.wait(30), 1)
                for pipe in (host.stdin, host.stdout):
                    try:
                        pipe.close()
                    except BrokenPipeError:
                        pass
            raise RuntimeError("every port tried for tolvex-host was taken by another program")

        with tw.Home() as home:
            host, host_port = start_host(home)
            try:
                for n, (name, args, key) in enumerate(calls):
                    host.stdin.write(json.dumps({"id": n, "name": name, "args": args}) + "\n")
                    host.stdin.flush()
                    reply = json.loads(host.stdout.readline())
                    self.assertEqual(reply["id"], n)
                    from_host = {"ok": reply["value"]} if reply["ok"] else {"error": reply["error"]}
                    from_window = invoke(self.page, name, json.dumps(args))
                    with self.subTest(name=name):
                        self.assertEqual(normalised(from_host, host_port, key), normalised(from_window, self.port, key))
            finally:
                host.stdin.close()
                self.assertEqual(host.wait(30), 0)
                host.stdout.close()


if __name__ == "__main__":
    unittest.main()
