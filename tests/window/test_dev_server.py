"""Development builds: `tolvex-dev`'s window loads its page from the web development server on
127.0.0.1 port 1420, reloads with it, and only that server's pages reach the bridge; the built
program refuses that origin like any other, and `make dev` says so when the port is taken. The
tests run in a network namespace of their own, where port 1420 is free whatever else runs here.
With TOLVEX_SCREENSHOT_DIR set, a picture of the editor from the development server is kept."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import tolvex_window as tw

DEV_ORIGIN = "http://127.0.0.1:1420"
VITE = os.path.join(tw.SOURCE_DIR, "web", "node_modules", ".bin", "vite")
SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")


def setUpModule():
    tw.run_in_own_network()


class DevServer:
    """The web development server on port 1420: the web application's own (its configuration),
    or one over `root` with the same host and port."""

    def __init__(self, root=None):
        self.root = root

    def __enter__(self):
        if self.root:
            args = [VITE, self.root, "--host", "127.0.0.1", "--port", "1420", "--strictPort", "--clearScreen", "false"]
            cwd = self.root
        else:
            args, cwd = [VITE, "--clearScreen", "false"], os.path.join(tw.SOURCE_DIR, "web")
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        tw.wait_for(lambda: self.process.poll() is not None or tw.port_open(1420), "the development server")
        if self.process.poll() is not None:
            self.log.seek(0)
            raise RuntimeError("the development server ended: " + self.log.read().decode(errors="replace"))
        return self

    def __exit__(self, *exc):
        os.killpg(self.process.pid, 15)
        self.process.wait()
        self.log.close()


def invoke(page, name):
    return page.run_async("""
        try { done({ok: await window.__tolvexBridge.invoke(arguments[0], {})}); }
        catch (e) { done({rejected: String(e)}); }""", name)


class DevServerTest(unittest.TestCase):
    def start(self, display, home, binary):
        return tw.Tolvex(display, home, env={"TOLVEX_PORT": str(tw.free_port())}, automation=True, binary=binary)

    def test_the_dev_build_shows_the_web_application_from_the_development_server(self):
        if not os.path.exists(tw.DEV_BINARY):
            self.skipTest("no development build at " + tw.DEV_BINARY)
        with DevServer(), tw.Display() as display, tw.Home() as home, \
                self.start(display, home, tw.DEV_BINARY) as app:
            page = app.page()
            page.wait_for("document.querySelector('#root')?.childElementCount > 0")
            self.assertEqual(page.url(), DEV_ORIGIN + "/index.html")
            # The sources as the development server hands them out, not a build.
            self.assertTrue(page.run("return [...document.scripts].some((s) => s.src.endsWith('/src/main.tsx'))"))
            # The desktop role: the editor, with the bridge to the framework's and the program's commands.
            page.wait_for("document.querySelector('nav') !== null")
            self.assertEqual(page.run("return document.querySelectorAll('input[type=password]').length"), 0)
            self.assertEqual(invoke(page, "app.version"), {"ok": "1.0.9"})
            self.assertEqual(invoke(page, "get_server_info")["ok"]["port"], int(app.extra_env["TOLVEX_PORT"]))
            if SCREENSHOT_DIR:
                page.screenshot(os.path.join(SCREENSHOT_DIR, "dev-window.png"))

    def test_the_dev_window_reloads_with_the_server_and_keeps_to_its_origin(self):
        if not os.path.exists(tw.DEV_BINARY):
            self.skipTest("no development build at " + tw.DEV_BINARY)
        root = tempfile.mkdtemp(prefix="tolvex-dev-page-")
        self.addCleanup(shutil.rmtree, root, True)
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write('<!doctype html><title>dev page</title><script type="module" src="/main.js"></script>')
        main = os.path.join(root, "main.js")
        with open(main, "w") as f:
            f.write("window.pageEdition = 1;\n")
        with DevServer(root), tw.RecordingServer() as elsewhere, tw.Display() as display, tw.Home() as home, \
                self.start(display, home, tw.DEV_BINARY) as app:
            page = app.page()
            page.wait_for("window.pageEdition === 1")
            self.assertEqual(invoke(page, "app.version"), {"ok": "1.0.9"})
            # An edit reaches the open window through the server's live reload, and the reloaded
            # page has the bridge again.
            with open(main, "w") as f:
                f.write("window.pageEdition = 2;\n")
            page.wait_for("window.pageEdition === 2")
            self.assertEqual(invoke(page, "app.version"), {"ok": "1.0.9"})
            # Any other origin stays out, with no request made.
            page.run("location.href = arguments[0]", elsewhere.url + "/away.html")
            page.run_async("await window.__tolvexBridge.invoke('get_server_info', {}); done(1)")
            self.assertEqual(page.url(), DEV_ORIGIN + "/index.html")
            self.assertEqual(elsewhere.paths, [])

    def test_the_built_program_refuses_the_development_server(self):
        with tw.RecordingServer(port=1420) as server, tw.Display() as display, tw.Home() as home, \
                self.start(display, home, tw.TOLVEX_BINARY) as app:
            page = app.page()
            page.wait_for("document.querySelector('#root')?.childElementCount > 0")
            self.assertEqual(page.url(), "tolvex://localhost/index.html")
            page.run("location.href = arguments[0]", DEV_ORIGIN + "/index.html")
            page.run_async("await window.__tolvexBridge.invoke('get_server_info', {}); done(1)")
            self.assertEqual(page.url(), "tolvex://localhost/index.html")
            self.assertEqual(server.paths, [])

    def test_make_dev_names_the_port_when_it_is_taken(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 1420))
            taken.listen()
            result = subprocess.run([os.path.join(tw.SOURCE_DIR, "scripts", "dev")], capture_output=True, text=True,
                                    timeout=tw.DEADLINE)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr,
                         "make dev: port 1420 on 127.0.0.1 is taken by another program; the web development server "
                         "needs exactly this port (the window loads from it). Stop that program (an earlier "
                         "`make dev`?) and try again.\n")


if __name__ == "__main__":
    unittest.main()
