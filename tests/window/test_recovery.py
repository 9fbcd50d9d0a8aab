"""The window when WebKit's web process under its page is killed: the page is loaded again and
calls the bridge again, with one line on standard error; three ends within a minute show the
built-in stopped page instead, in the system's light or dark colours, and its Reload brings the
page back with a fresh count. The LAN server answers and the stores stay as they were throughout.

With TOLVEX_SCREENSHOT_DIR set, the stopped page is pictured there in both themes
(stopped-light.png, stopped-dark.png)."""

import os
import signal
import unittest
import urllib.request

import tolvex_window as tw

SCREENSHOT_DIR = os.environ.get("TOLVEX_SCREENSHOT_DIR")

RELOADING = "tolvex web process ended (crashed): reloading the page"
STOPPING = "tolvex web process ended (crashed, 3 times within 60 s): showing the stopped page"

# Which page the window shows: the editor (once Home shows the token it read through the bridge),
# the test page (once its start-up calls came back), or the stopped page.
SHOWN = """
    if (document.querySelector('.desktop-shell'))
      return document.querySelector('.desktop-content')?.textContent.includes(arguments[0]) ? 'editor' : null;
    if (window.pageChecks) return window.pageChecks.echo?.ok && window.pageChecks.version?.ok ? 'test page' : null;
    return document.querySelector('h1')?.textContent === 'The view stopped' ? 'stopped page' : null;"""

STOPPED_PAGE = """
    const style = getComputedStyle(document.body), button = document.querySelector('button');
    return {heading: document.querySelector('h1').textContent, text: document.querySelector('p').textContent,
            button: button.textContent,
            dark: matchMedia('(prefers-color-scheme: dark)').matches, background: style.backgroundColor,
            color: style.color, bridge: typeof window.__tolvexBridge, url: location.href};"""


def web_processes(pid):
    """The WebKitWebProcess processes below `pid` (the sandbox puts a bwrap process between)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the parent's pid is the second field after it.
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(rest[1]), []).append((int(entry), name, rest[0]))
    found, todo = [], [pid]
    while todo:
        for child, name, state in children.get(todo.pop(), []):
            todo.append(child)
            if name.startswith("WebKitWebProces") and state != "Z":
                found.append(child)
    return found


def snapshot(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        st = os.stat(os.path.join(folder, name))
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = (st.st_ino, st.st_mtime_ns, f.read())
    return out


class RecoveryTest(unittest.TestCase):
    def start(self, display, home, env=None):
        self.app = tw.Tolvex(display, home, env=dict(env or {}, TOLVEX_PORT=str(tw.free_port())), automation=True)
        return self.app

    def lan_root(self):
        # app.port: the port may have changed when the first was taken.
        with urllib.request.urlopen("http://127.0.0.1:%d/" % self.app.port, timeout=tw.DEADLINE) as response:
            self.assertEqual(response.status, 200)
            return response.read()

    def shown(self, page, home):
        token = "Active token: " + home.read(home.config_dir, "lan-token.txt").strip()
        return tw.wait_for(lambda: page.run(SHOWN, token), "a page that has loaded")

    def kill_web_process(self, app, page):
        """Kills the page's web process, waits for the new one the window starts, and returns a new
        WebDriver session (the driver deletes its session with the page's process). Only a process
        that has shown its page is killed: WebKit ends the whole program when a web process dies
        before it has reported itself ("readPIDFromPeer: Unexpected short read from PID socket")."""
        old = tw.wait_for(lambda: web_processes(app.process.pid), "the web process")
        self.assertEqual(len(old), 1, old)
        os.kill(old[0], signal.SIGKILL)
        tw.wait_for(lambda: [p for p in web_processes(app.process.pid) if p != old[0]], "a new web process")

        def session_ended():
            try:
                page.run("return 1")
            except tw.WebDriverError as error:
                return "invalid session id" in str(error)
        tw.wait_for(session_ended, "the driver to end its session")
        return app.page(fresh=True)

    def test_a_killed_page_comes_back_and_three_ends_in_a_minute_show_the_stopped_page(self):
        with tw.Display() as display, tw.Home() as home, self.start(display, home) as app:
            page = app.page()
            first = self.shown(page, home)
            stores = snapshot(home.config_dir)
            served = self.lan_root()
            started = app.stderr()

            for n in (1, 2):
                with self.subTest(end=n):
                    page.run("window.fromBeforeTheEnd = true")
                    page = self.kill_web_process(app, page)
                    tw.wait_for(lambda: app.stderr().count(RELOADING) == n, "reload line %d" % n)
                    self.assertEqual(self.shown(page, home), first)
                    # A new document, whose bridge answers.
                    self.assertIsNone(page.run("return window.fromBeforeTheEnd"))
                    self.assertEqual(page.run_async("done(await window.__tolvexBridge.invoke('app.version'))"),
                                     "1.0.9")
                    self.assertEqual(self.lan_root(), served)

            page = self.kill_web_process(app, page)
            app.wait_stderr(STOPPING)
            self.assertEqual(self.shown(page, home), "stopped page")
            stopped = page.run(STOPPED_PAGE)
            self.assertEqual(stopped["heading"], "The view stopped")
            self.assertEqual(stopped["text"], "The page in this window kept stopping, so Tolvex did not reload it "
                             "again. Your layouts and settings are safe, and phones connected to the panel keep "
                             "working.")
            self.assertEqual(stopped["button"], "Reload")
            # Enter reloads: the button has the focus.
            page.wait_for("document.activeElement === document.querySelector('button')")
            # Not one of the application's pages: no bridge.
            self.assertEqual((stopped["bridge"], stopped["url"]), ("undefined", "about:blank"))
            self.assertFalse(stopped["dark"])
            self.assertEqual((stopped["background"], stopped["color"]), ("rgb(238, 243, 250)", "rgb(15, 28, 47)"))
            if SCREENSHOT_DIR:
                page.screenshot(os.path.join(SCREENSHOT_DIR, "stopped-light.png"))
            self.assertEqual(self.lan_root(), served)

            # Its Reload brings the page back, and the ends are counted afresh: the next one reloads.
            page.click("button")
            tw.wait_for(lambda: self.shown(page, home) != "stopped page", "the page after Reload")
            self.assertEqual(self.shown(page, home), first)
            self.assertEqual(page.run_async("done(await window.__tolvexBridge.invoke('app.version'))"), "1.0.9")
            page = self.kill_web_process(app, page)
            tw.wait_for(lambda: app.stderr().count(RELOADING) == 3, "the reload line after the stopped page")
            self.assertEqual(self.shown(page, home), first)

            self.assertEqual(self.lan_root(), served)
            self.assertEqual(snapshot(home.config_dir), stores)
            printed = [line for line in app.stderr()[len(started):].splitlines() if line.startswith("tolvex ")]
            self.assertEqual(printed, [RELOADING, RELOADING, STOPPING, RELOADING])

    def test_the_stopped_page_follows_a_dark_system_theme(self):
        with tw.Display() as display, tw.Home() as home, \
                self.start(display, home, env={"GTK_THEME": "Adwaita:dark"}) as app:
            page = app.page()
            for _ in range(3):
                self.shown(page, home)
                page = self.kill_web_process(app, page)
            app.wait_stderr(STOPPING)
            self.assertEqual(self.shown(page, home), "stopped page")
            stopped = page.run(STOPPED_PAGE)
            self.assertTrue(stopped["dark"])
            self.assertEqual((stopped["background"], stopped["color"]), ("rgb(7, 17, 31)", "rgb(229, 239, 255)"))
            if SCREENSHOT_DIR:
                page.screenshot(os.path.join(SCREENSHOT_DIR, "stopped-dark.png"))


if __name__ == "__main__":
    unittest.main()
