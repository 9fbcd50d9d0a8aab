"""Drives the real Tolvex window in tests: a private X server and session bus, the program with
temporary XDG folders, and a WebDriver session on its window through WebKitWebDriver.
Python 3 standard library only; run with Debian's /usr/bin/python3.

    import tolvex_window as tw

    with tw.Display() as display, tw.Home() as home:
        with tw.Tolvex(display, home, automation=True) as app:
            page = app.page()                        # WebDriver session on the window "main"
            page = app.page(fresh=True)              # a new session, after the web process ended
            page.wait_for("window.pageChecks?.echo")  # a script expression, polled until truthy
            page.run("return document.title")        # synchronous script
            page.run_async("done(await window.__tolvexBridge.invoke('echo', {a: 1}))")
            page.click("#copy")                      # a real click (user activation)
            page.send_keys("#name", "abc")           # key events into an element
            page.centre("document.body")             # an element's centre, for xdotool
            page.screenshot(path)                    # PNG of the page (screenshot_png(): as base64)
            page.refresh()                           # reload, as WebDriver does
            app.window_id()                          # the mapped X window, for xprop
            display.xdotool(["key a", "click 1"])    # the display's own input, one command after another
            app.close_window()                       # WM_DELETE_WINDOW, as a user's close
            assert app.wait_exit() == 0

- Display: Xvfb on a display it picks itself (-displayfd, so parallel tests never collide) and a
  dbus-daemon session bus of its own; both stop when the block ends.
- InputMethod(display, home): IBus running in the session as GNOME desktops run it; its env
  (GTK_IM_MODULE=ibus) goes to Tolvex(env=...), used_by(pid) tells whether the program loaded
  GTK's IBus module, and paused() stops the daemon for a block. no_input_method() stands in for
  it where a run has none.
- Home: a temporary HOME with XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME inside it.
  home.config_dir and home.data_dir are the program's folders ("app.tolvex.desktop").
- Tolvex(display, home, args=(), env={}, automation=False, binary=None): starts TOLVEX_BINARY (set
  by CTest; default build/dev/tolvex), or `binary` (TEST_PAGE_BINARY: the program over the test
  page with the test commands "echo", "fail", "throw" and "reply_later"). With automation,
  WEBKIT_INSPECTOR_SERVER is set so that test builds (TOLVEX_TEST_AUTOMATION) accept WebDriver;
  page() starts WebKitWebDriver --target on it. app.stderr() is what the program printed so far;
  app.url_line() waits for the line with the server's URLs, which the program prints just before it
  binds the port. Leaving the block kills what is left. With a LAN port from free_port(), the
  block is entered once the program itself listens on it. A port from free_port() (TOLVEX_PORT,
  the inspector's, WebKitWebDriver's) that another program took before it was bound means a start
  again on another one, up to PORT_ATTEMPTS times: app.port is the LAN port in use.
- sans_serif_face(home, face): the environment for Tolvex(...) that draws the page's sans-serif in
  `face` (a fontconfig file in the home's fontconfig folder).
- free_port(): a port below the kernel's range for outgoing connections (test_port_window()).
- run_in_own_network(): from setUpModule, runs the test process again in a network namespace of
  its own, for tests that need a fixed port (the development server's 1420).
- Every wait has a deadline (DEADLINE seconds by default, generous for slow CI machines) and
  raises TimeoutError with what it saw; nothing sleeps for a fixed time.
"""

import base64
import contextlib
import ctypes
import ctypes.util
import http.server
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
TOLVEX_BINARY = os.environ.get("TOLVEX_BINARY", os.path.join(SOURCE_DIR, "build", "dev", "tolvex"))
# The same program over this folder's test page, with the bridge tests' commands.
TEST_PAGE_BINARY = os.environ.get("TOLVEX_TEST_PAGE_BINARY",
                                  os.path.join(SOURCE_DIR, "build", "dev", "programs", "tolvex-test-page"))
# The development build, whose window loads its page from the web development server.
DEV_BINARY = os.environ.get("TOLVEX_DEV_BINARY", os.path.join(SOURCE_DIR, "build", "dev", "tolvex-dev"))
DEADLINE = float(os.environ.get("TOLVEX_WINDOW_DEADLINE", "90"))


def wait_for(predicate, what, timeout=DEADLINE, interval=0.05):
    """Polls predicate() until it returns something truthy; returns that value."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = predicate()
            if last:
                return last
        except Exception as error:  # the thing waited for may not exist yet
            last = error
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for %s (last: %r)" % (what, last))
        time.sleep(interval)


_sandbox_switch = None


def sandbox_switch():
    """WebKit runs its web processes in a bubblewrap sandbox, which needs new namespaces. Where
    the machine refuses them (a chroot, a container without the capability), the tests turn the
    sandbox off with WebKit's own switch rather than fail on a blank window; the program never does."""
    global _sandbox_switch
    if _sandbox_switch is None:
        probe = subprocess.run(["bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                                "--proc", "/proc", "--dev", "/dev", "true"], capture_output=True, text=True)
        _sandbox_switch = {}
        if probe.returncode != 0:
            reason = (probe.stderr.strip().splitlines() or ["bwrap failed"])[-1]
            print("WebKit's sandbox cannot start here (%s): the window tests run without it" % reason,
                  file=sys.stderr)
            _sandbox_switch = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}
    return _sandbox_switch


# The ports free_port() handed out: a program that finds one of them taken is started again on
# another (Tolvex, page()), since another test may have bound it between the check and the bind.
_handed_out = set()


def free_port():
    """A port of test_port_window() free a moment ago. Another program may still take it before it
    is bound: Tolvex and page() start again on another port when that happens."""
    port = _unused_port()
    _handed_out.add(port)
    return port


def test_port_window(first_outgoing, last_outgoing):
    """The ports tests give their servers, as (first, last): below the kernel's range for the local
    ports of outgoing connections (any outgoing connection of the machine may take a port of that
    range between the test's look and the server's bind), from 10000 up when there is room, else
    from 1024; above the range when it starts too low; None when neither leaves 100 ports."""
    for first, last in ((10000, first_outgoing - 1), (1024, first_outgoing - 1), (last_outgoing + 1, 65535)):
        first, last = max(first, 1024), min(last, 65535)
        if last - first + 1 >= 100:
            return first, last
    return None


def machine_port_window():
    """test_port_window() for this machine's /proc/sys/net/ipv4/ip_local_port_range."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            first_outgoing, last_outgoing = (int(v) for v in f.read().split()[:2])
    except (OSError, ValueError):
        first_outgoing, last_outgoing = 32768, 60999
    return test_port_window(first_outgoing, last_outgoing)


def _unused_port():
    window = machine_port_window()
    for _ in range(100 if window else 0):
        port = random.randint(*window)
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue
    # Every port outside the outgoing range is taken: the kernel's own pick is all there is.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_in_own_network():
    """For tests that need a fixed port (the development server's 1420) whatever else runs on the
    machine: runs this test process again, from the start, inside a network namespace of its own
    with only loopback up (call it from setUpModule). Its X servers' sockets go to a folder of its
    own as well: an X server in another network namespace does not see the others' abstract
    sockets and would take their display numbers' socket files. Raises SkipTest where the machine
    refuses these namespaces."""
    if os.environ.get("TOLVEX_OWN_NETWORK") == "1":
        return
    script = 'mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up'
    probe = subprocess.run(["unshare", "--net", "--mount", "sh", "-c", script], capture_output=True, text=True)
    if probe.returncode != 0:
        raise unittest.SkipTest("network and mount namespaces are refused here (unshare --net --mount): " +
                                probe.stderr.strip())
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe("unshare", ["unshare", "--net", "--mount", "sh", "-c", script + ' && exec "$@"', "sh"] + sys.orig_argv,
               dict(os.environ, TOLVEX_OWN_NETWORK="1"))


def _listening_sockets(pid, port):
    """The inodes of the sockets listening on a TCP port in the network namespace of `pid`."""
    inodes = set()
    for table in ("tcp", "tcp6"):
        try:
            with open("/proc/%d/net/%s" % (pid, table)) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    return inodes


def listens_on(pid, port):
    """Whether process `pid` itself is listening on `port` (not another program that took it)."""
    inodes = _listening_sockets(pid, port)
    if not inodes:
        return False
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Display:
    """A private Xvfb display and session bus; os.environ is not changed."""

    def __init__(self, width=1600, height=1200):
        self.size = (width, height)
        self.env = {}

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        # -noreset: the server resets whenever its last client leaves, and refuses connections while
        # it does. Before the program's window shows, that last client is often one of the
        # harness's own xdotool looks, and the program then ends with "Cannot open display".
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self._bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self._bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env = {"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1",
                    "GTK_A11Y": "none"}
        return self

    def __exit__(self, *exc):
        for p in (self._bus, self._xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self._bus.stdout.close()

    def visible_windows(self, pid=None):
        args = ["xdotool", "search", "--onlyvisible"] + (["--pid", str(pid)] if pid else ["--name", ""])
        out = subprocess.run(args, env=self.child_env(), capture_output=True, text=True).stdout
        return [int(w) for w in out.split()]

    def xprop(self, window, *props):
        return subprocess.run(["xprop", "-id", str(window)] + list(props), env=self.child_env(),
                              capture_output=True, text=True, check=True).stdout

    def geometry(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.child_env(), capture_output=True,
                             text=True, check=True).stdout
        values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
        return int(values["Width"]), int(values["Height"])

    def xdotool(self, lines):
        """Runs xdotool commands one after the other in one process, so that each follows the last
        at once, as a user's keyboard and mouse would."""
        with tempfile.NamedTemporaryFile("w", suffix=".xdo", delete=False) as f:
            f.write("\n".join(lines) + "\n")
        try:
            subprocess.run(["xdotool", f.name], env=self.child_env(), check=True, timeout=DEADLINE)
        finally:
            os.unlink(f.name)

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.child_env(),
                              capture_output=True, timeout=10).stdout.decode()

    def close_window(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when the user closes a window."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise RuntimeError("cannot open " + self.display)

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)

    def child_env(self, extra=None):
        env = dict(os.environ)
        env.update(self.env)
        env.update(extra or {})
        return env


class Home:
    """A temporary HOME with the XDG folders inside it."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="tolvex-window-")
        self.env = {"HOME": self.path,
                    "XDG_CONFIG_HOME": os.path.join(self.path, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.path, ".local", "share"),
                    "XDG_CACHE_HOME": os.path.join(self.path, ".cache")}
        self.config_dir = os.path.join(self.env["XDG_CONFIG_HOME"], "app.tolvex.desktop")
        self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], "app.tolvex.desktop")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def write_config(self, name, value):
        """Writes one of the program's files before it starts: text as it is, anything else as JSON."""
        os.makedirs(self.config_dir, exist_ok=True)
        with open(os.path.join(self.config_dir, name), "w") as f:
            f.write(value if isinstance(value, str) else json.dumps(value, indent=2))

    def read(self, *parts):
        """A file's text; "" when it does not exist."""
        try:
            with open(os.path.join(self.path, *parts)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def files(self):
        """Every path under HOME, relative, sorted."""
        out = []
        for root, dirs, files in os.walk(self.path):
            out += [os.path.relpath(os.path.join(root, n), self.path) for n in dirs + files]
        return sorted(out)


def sans_serif_face(home, face):
    """The environment that makes `face` the window's sans-serif: a fontconfig file (FONTCONFIG_FILE)
    that matches generic requests alone, before the system's rules add sans-serif to every family,
    and then includes the system's configuration. It lies in the home's fontconfig folder, which
    WebKit's sandbox lets its web processes read."""
    folder = os.path.join(home.env["XDG_CONFIG_HOME"], "fontconfig")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "sans-serif-face.conf")
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n'
                '  <match target="pattern">\n'
                '    <test qual="any" name="family"><string>sans-serif</string></test>\n'
                '    <edit name="family" mode="prepend" binding="strong"><string>%s</string></edit>\n'
                '  </match>\n'
                '  <include ignore_missing="no">/etc/fonts/fonts.conf</include>\n</fontconfig>\n' % face)
    return {"FONTCONFIG_FILE": path}


class InputMethod:
    """IBus in the display's session, as GNOME desktops run it: ibus-daemon in its default
    (asynchronous) mode with the US keyboard engine, no panel, and the home's folders (it finds
    its clients, and they it, through a file under XDG_CONFIG_HOME). `env` is what a program
    needs to use it. A machine without ibus-daemon fails (scripts/bootstrap installs it); one
    where it cannot start skips the test with the daemon's own words."""

    ENGINE = "xkb:us::eng"
    GTK_MODULE = "im-ibus.so"

    def __init__(self, display, home):
        self.display, self.home = display, home
        self.env = {"GTK_IM_MODULE": "ibus"}

    def __enter__(self):
        if not shutil.which("ibus-daemon") or not shutil.which("ibus"):
            raise AssertionError("ibus-daemon is missing: scripts/bootstrap installs Debian's ibus and ibus-gtk3")
        self._env = self.display.child_env(self.home.env)
        self._log = tempfile.TemporaryFile()
        self._daemon = subprocess.Popen(["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                         "--config=disable", "--replace"],
                                        env=self._env, stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for(lambda: self._daemon.poll() is not None or self._ibus("engine", self.ENGINE), "ibus-daemon")
            if self._daemon.poll() is not None:
                raise unittest.SkipTest("ibus-daemon cannot start here (status %d): %s"
                                        % (self._daemon.returncode, self._output()))
            wait_for(lambda: self._ibus("engine") == self.ENGINE, "the engine " + self.ENGINE)
        except BaseException:
            self.__exit__()
            raise
        return self

    def _ibus(self, *args):
        done = subprocess.run(["ibus"] + list(args), env=self._env, capture_output=True, text=True, timeout=DEADLINE)
        return done.returncode == 0 and (done.stdout.strip() or True)

    def _output(self):
        self._log.seek(0)
        lines = self._log.read().decode(errors="replace").strip().splitlines()
        return lines[-1] if lines else "no output"

    @contextlib.contextmanager
    def paused(self):
        """The daemon stopped for the block: the keys its clients hand it wait unanswered, as they
        would on a machine too busy to run it."""
        os.kill(self._daemon.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(self._daemon.pid, signal.SIGCONT)

    def used_by(self, pid):
        """Whether the process loaded GTK's IBus module (GTK loads it when an input first takes text)."""
        with open("/proc/%d/maps" % pid) as f:
            return self.GTK_MODULE in f.read()

    def __exit__(self, *exc):
        if self._daemon.poll() is None:
            # The daemon's engines run in its process group.
            os.killpg(self._daemon.pid, signal.SIGTERM)
        self._daemon.wait()
        self._log.close()


class no_input_method:
    """Stands in for InputMethod where a run has none: no daemon and nothing to set."""

    env = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass

    @contextlib.contextmanager
    def paused(self):
        yield


PORT_ATTEMPTS = 5


class Tolvex:
    """The program as a child process, optionally with WebDriver automation."""

    # The LAN ports of the programs running now: a second program given the same one is meant
    # to find it taken.
    _lan_ports_in_use = set()

    def __init__(self, display, home, args=(), env=None, automation=False, binary=None):
        self.display, self.home = display, home
        self.args, self.extra_env, self.automation = list(args), dict(env or {}), automation
        self.binary = binary or TOLVEX_BINARY
        self._driver = None
        self._session = None
        self.returncode = None
        self._lan_port = None

    @property
    def port(self):
        """The LAN server's port (TOLVEX_PORT; another one after a start again on a taken port)."""
        return int(self.extra_env["TOLVEX_PORT"])

    def __enter__(self):
        if self.automation:
            self.inspector_port = free_port()
        for attempt in range(PORT_ATTEMPTS):
            self._start()
            taken = self._taken_ports()
            if not taken:
                if self._lan_port is not None:
                    Tolvex._lan_ports_in_use.add(self._lan_port)
                return self
            self._stop()
            if attempt == PORT_ATTEMPTS - 1:
                raise RuntimeError("every port tried was taken by another program: " + self.stderr())
            if "inspector" in taken:
                self.inspector_port = free_port()
            if "lan" in taken:
                self.extra_env["TOLVEX_PORT"] = str(free_port())

    def _start(self):
        env = self.display.child_env(self.home.env)
        env.update(sandbox_switch())
        env.update(self.extra_env)
        if self.automation:
            env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:%d" % self.inspector_port
        self._stderr = b""
        self._lock = threading.Lock()
        self.process = subprocess.Popen([self.binary] + self.args, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()

    def _taken_ports(self):
        """Which of the ports that free_port() chose for this start another program took: waits
        until the program listens on each of them itself, says it could not, or ends."""
        taken = set()
        port = self.extra_env.get("TOLVEX_PORT", "")
        lan = int(port) if port.isdigit() else None
        self._lan_port = lan if lan in _handed_out and lan not in Tolvex._lan_ports_in_use else None
        if self._lan_port is not None:
            # The URL line comes before the bind, and a connection could reach the program that
            # took the port: only the program's own listening socket shows that it serves.
            failed = "tolvex LAN server failed: Address already in use"
            outcome = wait_for(lambda: ("failed" if failed in self.stderr() else
                                        "listens" if listens_on(self.process.pid, lan) else
                                        "ended" if self.process.poll() is not None else None),
                               "the LAN server's port (got %r)" % self.stderr())
            if outcome == "failed":
                taken.add("lan")
        if self.automation:
            failed = "Failed to start remote inspector server on 127.0.0.1:%d" % self.inspector_port
            outcome = wait_for(lambda: ("failed" if failed in self.stderr() else
                                        "listens" if listens_on(self.process.pid, self.inspector_port) else
                                        "ended" if self.process.poll() is not None else None),
                               "the inspector server (got %r)" % self.stderr())
            if outcome == "failed":
                taken.add("inspector")
        return taken

    def _stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._reader.join(10)
        self.process.stderr.close()

    def __exit__(self, *exc):
        if self._driver:
            self._driver.kill()
            self._driver.wait()
        Tolvex._lan_ports_in_use.discard(self._lan_port)
        self._stop()

    def _read_stderr(self):
        for chunk in iter(lambda: self.process.stderr.read1(4096), b""):
            with self._lock:
                self._stderr += chunk

    def stderr(self):
        with self._lock:
            return self._stderr.decode(errors="replace")

    def wait_stderr(self, text):
        return wait_for(lambda: text in self.stderr(), "%r on standard error (got %r)" % (text, self.stderr()))

    def url_line(self):
        """The line with the LAN server's URLs, once it is printed."""
        def line():
            for l in self.stderr().splitlines(keepends=True):
                if l.startswith("tolvex LAN server URL") and l.endswith("\n"):
                    return l[:-1]
        return wait_for(line, "the URL line (got %r)" % self.stderr())

    def window_id(self):
        """The program's mapped top-level window. A program that ends first, or never shows one,
        fails with its exit status or its standard error, so the failure says why."""
        try:
            shown = wait_for(lambda: self.process.poll() is not None or self.display.visible_windows(self.process.pid),
                             "the window")
        except TimeoutError as error:
            raise TimeoutError("%s; standard error so far:\n%s" % (error, self.stderr())) from None
        if shown is True:
            raise AssertionError("Tolvex ended with %s before it showed its window; standard error:\n%s"
                                 % (self.process.returncode, self.stderr()))
        return shown[0]

    def close_window(self):
        self.display.close_window(self.window_id())

    def wait_exit(self, timeout=DEADLINE):
        try:
            self.returncode = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("tolvex did not end; stderr: " + self.stderr())
        self._reader.join(10)
        return self.returncode

    def page_after_web_process_end(self, page):
        """A new WebDriver session once the driver has deleted `page`'s, which it does when the
        page's web process ends."""
        def session_ended():
            try:
                page.run("return 1")
            except WebDriverError as error:
                return "invalid session id" in str(error)
        wait_for(session_ended, "the driver to end its session")
        return self.page(fresh=True)

    def page(self, fresh=False):
        """A WebDriver session on the window (needs automation=True and a test build). WebKitWebDriver
        deletes its session when the page's web process ends; `fresh` opens a new one."""
        if self._session and fresh:
            self._session = Page(self._session.base)
        if self._session:
            return self._session
        wait_for(lambda: listens_on(self.process.pid, self.inspector_port), "the inspector server")
        for _ in range(PORT_ATTEMPTS):
            port = free_port()
            self._driver = subprocess.Popen(
                ["WebKitWebDriver", "--port=%d" % port, "--target=127.0.0.1:%d" % self.inspector_port],
                env=self.display.child_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # It ends at once when another program took its port.
            if wait_for(lambda: ("listens" if listens_on(self._driver.pid, port) else
                                 "ended" if self._driver.poll() is not None else None),
                        "WebKitWebDriver") == "listens":
                self._session = Page("http://127.0.0.1:%d" % port)
                return self._session
            self._driver.wait()
        raise RuntimeError("every port tried for WebKitWebDriver was taken by another program")


class WebDriverError(Exception):
    pass


class Page:
    """A W3C WebDriver session: scripts, clicks, frames, screenshots."""

    def __init__(self, base):
        self.base = base
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": "/bin/true"}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]
        self.prefix = "/session/" + self.session

    def _call(self, method, path, body=None):
        data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=DEADLINE) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def run(self, script, *args):
        return self._call("POST", self.prefix + "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, body, *args):
        """Runs `body` inside an async function; it ends by calling done(value)."""
        script = ("const done = arguments[arguments.length - 1];"
                  "(async () => {" + body + "})().catch((e) => done({thrown: String(e)}));")
        self._call("POST", self.prefix + "/timeouts", {"script": int(DEADLINE * 1000)})
        return self._call("POST", self.prefix + "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, expression, timeout=DEADLINE):
        return wait_for(lambda: self.run("return " + expression), expression, timeout)

    def url(self):
        return self._call("GET", self.prefix + "/url")

    def refresh(self):
        """Reloads the page, as WebDriver's refresh does: returns once the new document has loaded."""
        self._call("POST", self.prefix + "/refresh")

    def centre(self, element_script):
        """The centre of the element `element_script` names, in the window's own coordinates (the
        page fills the window), for the display's own clicks."""
        x, y = self.run("const r = (%s).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]"
                        % element_script)
        return int(x), int(y)

    def click(self, selector):
        element = self._call("POST", self.prefix + "/element", {"using": "css selector", "value": selector})
        element_id = next(iter(element.values()))
        self._call("POST", self.prefix + "/element/%s/click" % element_id)

    def send_keys(self, selector, text):
        """Types `text` into the element as the keyboard would, one key event after another
        (WebDriver's key codes, such as "\\ue009" for Control, included)."""
        element = self._call("POST", self.prefix + "/element", {"using": "css selector", "value": selector})
        element_id = next(iter(element.values()))
        self._call("POST", self.prefix + "/element/%s/value" % element_id, {"text": text})

    def switch_to_frame(self, index=None):
        self._call("POST", self.prefix + "/frame", {"id": index})

    def screenshot_png(self):
        """A PNG of what the page shows once the latest changes are drawn (two frames later), as base64."""
        self.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        return self._call("GET", self.prefix + "/screenshot")

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.screenshot_png()))


class RecordingServer:
    """A loopback HTTP server that records every path asked for and answers 200 with a page (on
    a free port, or the one given)."""

    def __init__(self, port=0):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                body = b"<!doctype html><title>elsewhere</title><p>another origin</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self._server.server_address[1]
        self.url = "http://127.0.0.1:%d" % self.port

    def __enter__(self):
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()


class WebSocket:
    """A minimal WebSocket client for text messages (enough to talk to the LAN server)."""

    def __init__(self, port, path="/ws"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("closed during the handshake")
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.decode(errors="replace"))

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + n.to_bytes(2, "big")
        else:
            header += bytes([0x80 | 127]) + n.to_bytes(8, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def receive(self):
        """The next text message, its fragments joined."""
        message = None
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            payload = self._read(n)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("closed by the server")
            if opcode == 0x1:
                message = payload
            elif opcode == 0x0 and message is not None:
                message += payload
            else:
                continue
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()
