"""Drives the real program in a real window: an X server (Xvfb) with a window manager, the
program started with a home of its own, and helpers that read and operate its window the way a
user's desktop does (xdotool, xprop, wmctrl)."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

SOURCE_DIR = pathlib.Path(os.environ.get("KORVANE_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("KORVANE_BUILD_DIR", SOURCE_DIR / "build"))
PROGRAM = BUILD_DIR / "korvane-business-desktop"
# A program built with the address sanitizer keeps freed memory in quarantine for a while, so
# its memory readings say nothing about leaks.
SANITIZED = os.environ.get("KORVANE_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE", "YES")

sys.path.insert(0, str(SOURCE_DIR / "tools" / "demo-portal"))
from portal import Portal  # noqa: E402,F401  (re-exported for the tests)


def wait_until(condition, timeout=15, interval=0.1, message="condition not met"):
    """Polls `condition` until it returns a truthy value, which is returned. `message` may be a
    function, called when the time is up, so that it tells the state at the end of the wait."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(message() if callable(message) else message)
        time.sleep(interval)


def holds_for(condition, seconds, interval=0.1, message="condition stopped holding"):
    """Checks that `condition` stays truthy for `seconds` (`message` may be a callable that says
    what was seen instead). How long is for the caller's positive control to say: a multiple of
    the time the same thing took, in the same test, when it did happen (see quiet_period)."""
    deadline = time.monotonic() + seconds
    while True:
        if not condition():
            raise AssertionError(message() if callable(message) else message)
        if time.monotonic() > deadline:
            return
        time.sleep(interval)


def quiet_period(*latencies, factor=2, minimum=1.0):
    """How long to watch for something that must not happen: `factor` times the longest time the
    same kind of event took when it did happen in the same test, so that a slow program is
    watched longer instead of passing by being slow."""
    return max(minimum, factor * max(latencies))


def _start_xvfb(size):
    """An Xvfb server on a display number it chooses itself, which is free even while other test
    files start servers of their own beside this one; returns (process, number)."""
    for _attempt in range(5):
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{size[0]}x{size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        # The server writes its display number once it accepts connections.
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()
        if number.isdigit() and xvfb.poll() is None:
            return xvfb, int(number)
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("Xvfb did not start")


class Display:
    """An Xvfb server with the openbox window manager."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self._procs = []
        self.env = {}

    def start(self):
        xvfb, number = _start_xvfb(self.size)
        self._procs.append(xvfb)
        self.env = {"DISPLAY": f":{number}"}
        wm = subprocess.Popen(["openbox"], env={**os.environ, **self.env},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(wm)
        wait_until(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                   check=False),
                   timeout=15, message="the window manager did not start")
        return self

    def run(self, argv, check=True):
        result = subprocess.run(argv, env={**os.environ, **self.env}, capture_output=True,
                                text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{argv} failed: {result.stderr.strip()}")
        return result.stdout

    def focus(self, window):
        """Activates `window` and waits until it has the keyboard, so that keys typed next go
        to it."""
        self.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        wait_until(lambda: self.run(["xdotool", "getwindowfocus"], check=False).strip() ==
                   str(window), timeout=15, message=f"window {window} did not get the keyboard")

    def windows(self, pid=None, name=None):
        """Ids of the visible top-level windows, of one process or with one name."""
        argv = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        argv += ["--name", name if name is not None else "."]
        return [int(w) for w in self.run(argv, check=False).split()]

    def stop(self):
        for proc in reversed(self._procs):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        self._procs.clear()


class Weston:
    """A headless Weston compositor of `width` x `height` pixels, with a runtime folder of its
    own. Programs reach it through `env`; it has no seat, so nothing can type or click."""

    def __init__(self, runtime_dir, width=1920, height=1080):
        self.size = (width, height)
        self.runtime_dir = pathlib.Path(runtime_dir)
        self.socket = f"korvane-{uuid.uuid4().hex[:8]}"
        self.env = {}
        self._proc = None
        self._log = tempfile.NamedTemporaryFile(prefix="korvane-weston-", delete=False)

    def start(self):
        self.runtime_dir.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment["XDG_RUNTIME_DIR"] = str(self.runtime_dir)
        self._proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}",
             "--use-pixman", f"--width={self.size[0]}", f"--height={self.size[1]}",
             "--no-config", "--idle-time=0"],
            env=environment, stdout=self._log, stderr=subprocess.STDOUT)
        wait_until(lambda: (self.runtime_dir / self.socket).exists() or
                   self._proc.poll() is not None, timeout=20,
                   message="Weston did not start")
        if self._proc.poll() is not None:
            raise RuntimeError(f"Weston ended with {self._proc.returncode}:\n{self.log()}")
        # GDK_BACKEND keeps GTK from falling back to X11; DISPLAY is emptied for the same reason.
        self.env = {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": "",
                    "XDG_RUNTIME_DIR": str(self.runtime_dir)}
        return self

    def log(self):
        return pathlib.Path(self._log.name).read_text(errors="replace")

    def windows(self, pid=None, name=None):
        """A compositor of its own tells nobody about its windows."""
        return []

    def stop(self):
        if self._proc and self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
        try:
            os.unlink(self._log.name)
        except OSError:
            pass


def make_home(root):
    """A home directory of its own, with the XDG folders under it."""
    home = pathlib.Path(root)
    for sub in (".local/share", ".cache", ".config", "Downloads", "runtime"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    os.chmod(home / "runtime", 0o700)
    (home / ".config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return home


class App:
    """The program, started in its own process group on a display."""

    def __init__(self, display, home, app_url=None, env=None, binary=None, args=()):
        self.display = display
        self.home = pathlib.Path(home)
        self._stderr_file = tempfile.NamedTemporaryFile(prefix="korvane-stderr-", delete=False)
        # GLib writes debug and info lines to the standard output.
        self._stdout_file = tempfile.NamedTemporaryFile(prefix="korvane-stdout-", delete=False)
        environment = {k: v for k, v in os.environ.items() if k != "KORVANE_APP_URL"}
        environment.update(display.env)
        environment.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_RUNTIME_DIR": str(self.home / "runtime"),
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        })
        if app_url is not None:
            environment["KORVANE_APP_URL"] = app_url
        environment.update(env or {})
        # Helpers the toolkit starts for the program (a session bus, the accessibility bus) leave
        # its process group; this mark, inherited through the environment, finds them again.
        self.mark = uuid.uuid4().hex
        environment["KORVANE_TEST_RUN"] = self.mark
        self.env = environment
        argv = [str(binary or PROGRAM), *args]
        # Values may be bytes, for variables whose value is not text.
        env_bytes = {(k.encode() if isinstance(k, str) else k):
                     (v.encode() if isinstance(v, str) else v) for k, v in environment.items()}
        self.proc = subprocess.Popen(argv, env=env_bytes, stdout=self._stdout_file,
                                     stderr=self._stderr_file, start_new_session=True)
        self.window = None

    @property
    def pid(self):
        return self.proc.pid

    def begin_case(self):
        """Makes the program look freshly started to the case that begins now, when several
        cases share one start: its log reads from here on, and its peak memory is counted
        anew."""
        self._log_start = {name: pathlib.Path(name).stat().st_size
                           for name in (self._stderr_file.name, self._stdout_file.name)}
        try:
            # 5 resets the peak resident size (VmHWM) to the present size.
            pathlib.Path(f"/proc/{self.pid}/clear_refs").write_text("5")
        except OSError:
            pass

    def _read_log(self, name):
        start = getattr(self, "_log_start", {}).get(name, 0)
        with open(name, "rb") as log:
            log.seek(start)
            return log.read().decode(errors="replace")

    def stderr(self):
        return self._read_log(self._stderr_file.name)

    def stdout(self):
        return self._read_log(self._stdout_file.name)

    def log_count(self, text):
        """How many lines of the program's log (debug lines need G_MESSAGES_DEBUG=korvane in
        its environment) hold `text`."""
        return sum(text in line for line in (self.stdout() + self.stderr()).splitlines())

    def wait_for_log(self, text, count=1, timeout=30):
        """Waits until `count` lines of the program's log hold `text`."""
        wait_until(lambda: self.log_count(text) >= count, timeout=timeout,
                   message=f"the log did not say {text!r} {count} times")

    def wait_window(self, timeout=60):
        """The program's main window once it is mapped."""
        def found():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program exited with {self.proc.returncode}:\n"
                                   f"{self.stderr()}")
            windows = self.display.windows(pid=self.pid)
            return windows[0] if windows else None
        self.window = wait_until(found, timeout=timeout, message="no window appeared")
        return self.window

    def toplevels(self):
        return self.display.windows(pid=self.pid)

    def menus(self):
        """The program's pop-up menus on the screen."""
        found = []
        for window in self.display.run(["xdotool", "search", "--onlyvisible", "--pid",
                                        str(self.pid)], check=False).split():
            if "POPUP_MENU" in self.display.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                                                check=False):
                found.append(int(window))
        return found

    def open_menu(self, x, y):
        """Right-clicks (x, y) of the client area and waits for the context menu."""
        self.click(x, y, button=3)
        wait_until(self.menus, timeout=15, message="no context menu opened")

    def client_geometry(self, window=None):
        """(x, y, width, height) of the client area, in screen pixels."""
        out = self.display.run(["xwininfo", "-id", str(window or self.window)])
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def frame_extents(self, window=None):
        """(left, right, top, bottom) of the window manager's frame."""
        out = self.display.run(["xprop", "-id", str(window or self.window), "_NET_FRAME_EXTENTS"])
        numbers = out.split("=", 1)[1] if "=" in out else "0, 0, 0, 0"
        return tuple(int(n) for n in numbers.split(","))

    def xprop(self, prop, window=None):
        return self.display.run(["xprop", "-id", str(window or self.window), prop])

    def icons(self, window=None):
        """The window's icons as _NET_WM_ICON holds them: [(width, height, [ARGB, ...]), ...]."""
        out = self.display.run(["xprop", "-id", str(window or self.window), "-notype",
                                "-f", "_NET_WM_ICON", "32c", " $0+\n", "_NET_WM_ICON"])
        if "," not in out:
            return []
        values = [int(v) for v in out.split(" ", 1)[1].split(",")]
        icons = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            icons.append((width, height, values[2:2 + width * height]))
            values = values[2 + width * height:]
        return icons

    def pixel(self, x, y, window=None):
        """The (red, green, blue) colour shown at (x, y) of the client area."""
        out = self.display.run(["import", "-window", str(window or self.window), "-crop",
                                f"1x1+{x}+{y}", "-depth", "8", "txt:-"])
        values = out.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
        return tuple(round(float(v.rstrip("%"))) for v in values[:3])

    def title(self, window=None):
        out = self.xprop("_NET_WM_NAME", window)
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def activate(self):
        self.display.run(["xdotool", "windowactivate", "--sync", str(self.window)], check=False)
        self.display.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=False)

    def pointer(self):
        """Where the pointer is on the screen."""
        out = self.display.run(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def move_pointer(self, x, y):
        """Moves the real pointer to (x, y) of the screen and waits until it is there."""
        if self.pointer() == (x, y):
            # Waiting for a move to where the pointer already is would wait for ever.
            self.display.run(["xdotool", "mousemove", str(x + 1), str(y + 1)])
        self.display.run(["xdotool", "mousemove", "--sync", str(x), str(y)])

    def click(self, x, y, button=1):
        """Clicks with the real pointer at (x, y) of the client area."""
        left, top, _, _ = self.client_geometry()
        self.activate()
        self.move_pointer(left + x, top + y)
        self.display.run(["xdotool", "click", str(button)])

    def key(self, *keys):
        """Types key combinations ("ctrl+plus") with the real keyboard."""
        self.activate()
        self.display.run(["xdotool", "key", "--delay", "50", *keys])

    def type(self, text):
        self.activate()
        self.display.run(["xdotool", "type", "--delay", "30", text])

    def scroll(self, x, y, clicks=1, up=True, modifiers=()):
        """Turns the mouse wheel at (x, y), holding `modifiers` ("ctrl")."""
        left, top, _, _ = self.client_geometry()
        self.activate()
        self.move_pointer(left + x, top + y)
        for modifier in modifiers:
            self.display.run(["xdotool", "keydown", modifier])
        try:
            self.display.run(["xdotool", "click", "--repeat", str(clicks), "4" if up else "5"])
        finally:
            for modifier in modifiers:
                self.display.run(["xdotool", "keyup", modifier])

    def resize(self, width, height):
        self.display.run(["xdotool", "windowsize", "--sync", str(self.window), str(width),
                          str(height)], check=False)

    def close(self):
        """Closes the window the way a user does, through the window manager."""
        self.display.run(["wmctrl", "-i", "-c", hex(self.window)])

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def screenshot(self, path):
        self.display.run(["import", "-window", "root", str(path)])
        return path

    def process_tree(self):
        """Pids of the program and every process below it."""
        parents = {}
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            parents.setdefault(int(fields[1]), []).append(int(stat.parent.name))
        pids, frontier = [self.pid], [self.pid]
        while frontier:
            for child in parents.get(frontier.pop(), []):
                pids.append(child)
                frontier.append(child)
        return pids

    def web_processes(self):
        """Pids of the program's web content processes."""
        found = []
        for pid in self.process_tree():
            try:
                if os.readlink(f"/proc/{pid}/exe").endswith("/WebKitWebProcess"):
                    found.append(pid)
            except OSError:
                pass
        return found

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)
        self._kill_marked()

    def _kill_marked(self):
        kill_marked(self.mark)

    def cleanup(self):
        self.kill()
        for name in (self._stderr_file.name, self._stdout_file.name):
            try:
                os.unlink(name)
            except OSError:
                pass


# --- One program start shared by several cases -------------------------------------------------
#
# Starting the program, its web process and its window costs a second or more a case on a loaded
# machine. A case whose checks no earlier case can change (it keeps no permission answer, saves no
# download, ends no process, signs nobody in, changes no setting or environment, and does not rely
# on the window's history) may run on a program that other cases of its file use too. The program
# waits between cases on a page of the test portal that asks the portal where to go next; every
# page the portal serves its report script to asks the same once it is the window's page, so that
# the test can send the window back to the waiting page when the case is over. What a case reads
# of the portal and of the program's log begins with the case.

SHARED_PATH = "/__shared/"
# The shared program's environment: debug lines are on, since some of the cases wait for them.
# They go to the standard output, so the warnings on the error stream that cases read are the
# same as without them.
SHARED_ENV = {"G_MESSAGES_DEBUG": "korvane"}

WAITING_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Between cases</title>
</head><body><script>
fetch('/__shared/arrived?order=ORDER', {cache: 'no-store'});
</script><script src="/__report.js"></script></body></html>"""

# What the report script adds for a window's page: it asks where to go once the test says so,
# and asks again when its question was cut off (Escape stops every load of the page).
NEXT_SCRIPT = """
if (window === window.top) {
  (function ask() {
    fetch('/__shared/next?after=ORDER', {cache: 'no-store'}).then((r) => r.json()).then(
      (order) => location.replace(order.address), () => setTimeout(ask, 100));
  })();
}
"""


class SharedPortal(Portal):
    """The test portal of the cases that share one program start. The waiting page and the
    requests that move the window between cases are its own and are not recorded; at the start
    of each case it forgets the routes, requests and reports of the one before."""

    def __init__(self):
        super().__init__()
        self._order = (0, None)  # The latest order: its number and the address it sends to.
        self._arrived = -1  # The number of the latest order that brought the window back.
        self._asked = -1  # The order after which the window's page last asked where to go.
        report_script = self._routes["/__report.js"]

        def script_with_next(request):
            status, headers, body = report_script(request)
            with self._lock:
                number = self._order[0]
            return status, headers, body + NEXT_SCRIPT.replace("ORDER", str(number)).encode()

        def waiting(request):
            order = request.query.get("order", ["0"])[0]
            return 200, {"Content-Type": "text/html; charset=utf-8"}, \
                WAITING_PAGE.replace("ORDER", order).encode()

        def arrived(request):
            with self._cond:
                self._arrived = max(self._arrived, int(request.query["order"][0]))
                self._cond.notify_all()
            return 204, {}, b""

        def next_order(request):
            after = int(request.query["after"][0])
            with self._cond:
                self._asked = max(self._asked, after)
                self._cond.notify_all()
                # Asked again by each page until the test gives an order; the portal stopping
                # ends the wait with the connection.
                self._cond.wait_for(lambda: self._order[0] > after, timeout=3600)
                address = self._order[1]
            return 200, {"Content-Type": "application/json"}, \
                json.dumps({"address": address}).encode()

        self._routes.update({"/__report.js": script_with_next, SHARED_PATH + "wait": waiting,
                             SHARED_PATH + "arrived": arrived, SHARED_PATH + "next": next_order})
        self._base_routes = dict(self._routes)

    def waiting_url(self, order=0):
        return self.url(f"{SHARED_PATH}wait?order={order}")

    def begin_case(self):
        with self._cond:
            self._routes = dict(self._base_routes)
            self.requests.clear()
            self.reports.clear()

    def latest_order(self):
        """The number of the latest order given to the window's page."""
        with self._lock:
            return self._order[0]

    def send(self, address):
        """Orders the window's page to `address`; returns the order's number."""
        with self._cond:
            number = self._order[0] + 1
            self._order = (number, address)
            self._cond.notify_all()
            return number

    def wait_asked(self, after, timeout):
        """Waits until a page in the window asked where to go after order `after`."""
        with self._cond:
            return self._cond.wait_for(lambda: self._asked >= after, timeout=timeout)

    def wait_arrived(self, number, timeout):
        with self._cond:
            return self._cond.wait_for(lambda: self._arrived >= number, timeout=timeout)

    def _record(self, request):
        if not request.path.startswith(SHARED_PATH):
            super()._record(request)


class SharedProgram:
    """One program on the shared portal, moved from case to case (see above)."""

    def __init__(self, display, home):
        self.portal = SharedPortal().start()
        self.home = make_home(home)
        self.app = App(display, self.home, app_url=self.portal.waiting_url(), env=SHARED_ENV)
        self.app.wait_window()
        self._at_case = False
        if not self.portal.wait_arrived(0, timeout=60) or not self.portal.wait_asked(0, 60):
            self.stop()
            raise RuntimeError("the shared program did not show its waiting page")

    def running(self):
        return self.app.proc.poll() is None

    def begin_case(self):
        self.portal.begin_case()

    def visit(self, address):
        """Sends the window to `address` for the case that begins; returns the program's App,
        whose log reads from here on."""
        self.app.begin_case()
        self.portal.send(address)
        self._at_case = True
        return self.app

    def leave(self, timeout=60):
        """Brings the window back to the waiting page after a case; False if the case left a
        window of the program open, or the window did not come back (the case's page did not
        load the report script, or the page or the program is stuck)."""
        if not self._at_case:
            return True
        self._at_case = False
        number = self.portal.latest_order()
        if not self.running() or self.app.toplevels() != [self.app.window] or \
                not self.portal.wait_asked(number, timeout):
            return False
        back = self.portal.send(self.portal.waiting_url(number + 1))
        return self.portal.wait_arrived(back, timeout) and self.portal.wait_asked(back, timeout)

    def stop(self):
        self.app.cleanup()
        self.portal.stop()


def kill_marked(mark):
    """Kills every process whose environment carries KORVANE_TEST_RUN=`mark`."""
    needle = f"KORVANE_TEST_RUN={mark}".encode()
    for environ in pathlib.Path("/proc").glob("[0-9]*/environ"):
        try:
            if needle in environ.read_bytes().split(b"\0"):
                os.kill(int(environ.parent.name), signal.SIGKILL)
        except (OSError, ValueError):
            pass


class SessionBus:
    """A D-Bus session bus of its own, for the program and the tools that talk to it (the
    accessibility bus is started through it). Everything it starts carries its mark and goes
    when it stops."""

    def __init__(self):
        self.mark = uuid.uuid4().hex
        self.address = None
        self._proc = None
        self._runtime_dir = None

    def start(self):
        # The accessibility bus that this bus starts puts its socket in the runtime folder, or,
        # without one, at one fixed path in the home folder that every other run would share (and
        # take over); so the bus and what it starts get a runtime folder of their own.
        self._runtime_dir = tempfile.mkdtemp(prefix="korvane-bus-")
        environment = {**os.environ, "KORVANE_TEST_RUN": self.mark,
                       "XDG_RUNTIME_DIR": self._runtime_dir}
        self._proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self._proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the session bus did not start")
        return self

    def stop(self):
        if self._proc:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
        kill_marked(self.mark)
        if self._runtime_dir:
            shutil.rmtree(self._runtime_dir, ignore_errors=True)


def screen_reader(display, bus, application, *args):
    """What a screen reader sees of `application` on `display`, or does to it (see
    atspi_tree.py); None when the accessibility bus did not answer."""
    env = {**os.environ, **display.env, "DBUS_SESSION_BUS_ADDRESS": bus.address,
           "KORVANE_TEST_RUN": bus.mark}
    env.pop("NO_AT_BRIDGE", None)
    result = subprocess.run(
        ["/usr/bin/python3", str(SOURCE_DIR / "tests" / "e2e" / "atspi_tree.py"),
         application, *args], env=env, capture_output=True, text=True, timeout=60)
    return json.loads(result.stdout) if result.returncode == 0 and result.stdout else None


def have_display_tools():
    return all(shutil.which(tool) for tool in ("Xvfb", "openbox", "xdotool", "xprop", "wmctrl"))


# The test portal's sign-in: its session cookie, and the page that shows a signed-in user.
SESSION_COOKIE = "korvane_demo_session"


# A sign-in page of the tests' own that posts to the demo portal's real sign-in and reports
# when its user-name field has the keyboard, so typing waits for that and not for a pause.
SIGN_IN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in</title>
<script src="/__report.js"></script></head><body>
<form method="post" action="/Identity/Account/Login">
<input name="user" autocomplete="username" autofocus>
<input name="password" type="password" autocomplete="current-password">
<button type="submit">Sign in</button></form>
<script>
addEventListener('focusin', (e) => report({kind: 'focus', name: e.target.name}));
</script></body></html>"""


def sign_in(launch, portal, binary=None, user="alice"):
    """Starts the program on a sign-in page of the portal, signs in as `user` once the user-name
    field has the keyboard, and closes it, as a user ends the day; the session cookie is stored
    when the portal sets it."""
    portal.add_page("/sign-in", SIGN_IN_PAGE)
    app = launch(app_url=portal.url("/sign-in"), binary=binary)
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "focus" and r.get("name") == "user")
    app.type(user)
    app.key("Return")
    wait_until(lambda: [r for r in portal.requests_for("/Home") if SESSION_COOKIE in r.cookies],
               timeout=15)
    app.close()
    assert app.wait_exit() == 0


def starts_signed_in(launch, portal, home, binary=None):
    """Whether the program, started again on the portal's home page, sends the session cookie
    it stored before."""
    seen = len(portal.requests_for("/Home"))
    app = launch(app_url=portal.url("/Home"), home=home, binary=binary)
    app.wait_window()
    again = portal.wait_for_request("/Home", after=seen)
    app.close()
    assert app.wait_exit() == 0
    return SESSION_COOKIE in again.cookies
