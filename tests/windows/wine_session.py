"""Running the cross-built program under Wine, in a real X display: a Wine prefix of its own per
test module, the program's starts, and the probe that reads what the system knows about its
windows.

Booting a prefix costs seconds of CPU and more of waiting, so a test run boots one template
prefix (the CTest entry windows.boot_wine_prefix, with boot_wine_template.py) and every module
works in a copy of its own, with its own server and display. Run by hand without the template,
a module boots its prefix itself."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from windows_build import EXECUTABLE, SOURCE_DIR, WINDOW_PROBE, require

sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))
from harness import Display, wait_until  # noqa: E402

WINE = Path("/usr/lib/wine/wine64")
WINESERVER = Path("/usr/lib/wine/wineserver64")
WINDOW_CLASS = "KorVaneHostWindow"

# A fresh Wine prefix takes a while to boot on a loaded machine.
BOOT_TIMEOUT = 600
START_TIMEOUT = 120
# The booted prefix that modules copy, when the test run made one.
TEMPLATE = Path(os.environ["KORVANE_WINE_TEMPLATE"]) if os.environ.get(
    "KORVANE_WINE_TEMPLATE") else None
# The environment every Wine program of the tests runs with: no prompts to install the .NET and
# HTML engines into a new prefix.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def server_folder(prefix):
    """The folder in /tmp that Wine's server made for the prefix's sockets, as the note it leaves
    in the prefix names it (None before there is one)."""
    note = prefix / "wineserver"
    name = note.read_text().strip() if note.is_file() else ""
    return Path(tempfile.gettempdir()) / name if name.startswith("wine-") and "/" not in name \
        else None


def forget_server_folder(prefix):
    """Removes the prefix's server folder and its note of it, once the server has ended: a copy
    of the prefix makes a folder of its own."""
    folder = server_folder(prefix)
    if folder is not None:
        shutil.rmtree(folder, ignore_errors=True)
    (prefix / "wineserver").unlink(missing_ok=True)


def start_server(env, prefix):
    """Starts the prefix's one server for the whole module and waits until it takes connections.
    A program started before that starts a server of its own, which ends shortly after the
    program, and a later start that meets it ending fails."""
    subprocess.Popen([str(WINESERVER), "-p"], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    where = prefix.stat()
    name = f"server-{where.st_dev:x}-{where.st_ino:x}"

    def listening():
        folder = server_folder(prefix) or Path(tempfile.gettempdir()) / f".wine-{os.getuid()}"
        return (folder / name / "socket").exists()
    wait_until(listening, timeout=60, interval=0.05, message=f"no Wine server for {prefix}")


def boot_prefix(prefix, env):
    """Boots a new Wine prefix at `prefix` and waits until its server has ended, so that
    everything the boot wrote is on disk."""
    env = {**env, "WINEPREFIX": str(prefix), **WINE_ENV}
    with tempfile.TemporaryFile() as output:
        boot = subprocess.run([str(WINE), "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=subprocess.STDOUT, timeout=BOOT_TIMEOUT)
        output.seek(0)
        assert boot.returncode == 0, output.read().decode(errors="replace")
    subprocess.run([str(WINESERVER), "-w"], env=env, timeout=BOOT_TIMEOUT,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_prefix(prefix, env):
    """A booted Wine prefix at `prefix` (an empty or missing folder): a copy of the run's
    template when there is one, else booted here."""
    if TEMPLATE is None:
        boot_prefix(prefix, env)
        return
    if not (TEMPLATE / "system.reg").is_file():
        pytest.fail(f"{TEMPLATE} holds no booted Wine prefix: the CTest entry "
                    "windows.boot_wine_prefix makes it before the windows tests")
    prefix.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cp", "-a", f"{TEMPLATE}/.", str(prefix)], check=True, timeout=BOOT_TIMEOUT)
    # Wine writes absolute paths only into its links (drives, the user's folders) and into the
    # registry; none of them may lead back into the template, or modules would share files.
    template = str(TEMPLATE.resolve())
    for folder, subfolders, files in os.walk(prefix):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                target = os.path.realpath(path)
                assert not (target + "/").startswith(template + "/"), (path, target)
    for hive in prefix.glob("*.reg"):
        assert template.encode() not in hive.read_bytes(), hive


class Wine:
    """A Wine prefix of its own, booted once, with a persistent server, on its own display."""

    def __init__(self, display, prefix):
        self.display = display
        self.prefix = prefix
        self.env = {**os.environ, **display.env, "WINEPREFIX": str(prefix), **WINE_ENV}

    def run(self, argv, timeout=60, env=None):
        # Output goes through files, not pipes: the Wine services a program starts inherit
        # its streams and would keep a pipe open long after the program ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([str(WINE), *argv], env={**self.env, **(env or {})},
                                    stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        return result

    def server(self, *argv):
        subprocess.run([str(WINESERVER), *argv], env=self.env, timeout=BOOT_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows(self):
        """The program's visible top-level windows as the probe reports them, and the primary
        monitor's work area."""
        result = self.run([str(WINDOW_PROBE), WINDOW_CLASS], timeout=60)
        if result.returncode != 0:
            return None, []
        lines = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
        return lines[0]["work_area"], lines[1:]


@contextlib.contextmanager
def wine_prefix(screen=(1920, 1080)):
    """A Wine prefix of its own, booted, with a persistent server and its own display of
    `screen` pixels."""
    if not WINE.exists():
        pytest.fail(f"{WINE} is missing: install Debian's wine64 (scripts/install-deps.sh)")
    require(EXECUTABLE)
    require(WINDOW_PROBE)
    display = Display(*screen).start()
    prefix = Path(tempfile.mkdtemp(prefix="korvane-wine-"))
    session = Wine(display, prefix)
    try:
        make_prefix(prefix, session.env)
        # One server for the whole module, so each start does not start it again.
        start_server(session.env, prefix)
        yield session
    finally:
        session.server("-k")
        display.stop()
        forget_server_folder(prefix)
        shutil.rmtree(prefix, ignore_errors=True)


@pytest.fixture(scope="module")
def wine():
    """The module's Wine prefix, booted once, on a 1920 x 1080 display."""
    with wine_prefix() as session:
        yield session


class Program:
    """One start of the cross-built program under Wine."""

    def __init__(self, wine, args=(), env=None, executable=EXECUTABLE):
        self.wine = wine
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([str(WINE), str(executable), *args],
                                     env={**wine.env, **(env or {})},
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr_file)

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", errors="replace")

    def wait_dialog(self):
        """The work area, the main window and the task dialog, once the dialog shows."""
        def dialog_shown():
            if self.proc.poll() is not None:
                raise AssertionError(f"ended early with {self.proc.returncode}: {self.stderr()}")
            work_area, windows = self.wine.windows()
            dialogs = [w for w in windows if w["class"] == "#32770" and w["children"]]
            mains = [w for w in windows if w["class"] == WINDOW_CLASS]
            return (work_area, mains[0], dialogs[0]) if dialogs and mains else None
        return wait_until(dialog_shown, timeout=START_TIMEOUT, interval=0.5,
                          message="the task dialog did not show")

    def dismiss_dialog(self, dialog):
        """Presses Return in the dialog, as a user would, through the X server."""
        width, height = dialog["client"][2:]
        for window in self.wine.display.windows(name="^KorVane$"):
            geometry = self.wine.display.run(["xdotool", "getwindowgeometry", str(window)])
            if f"Geometry: {width}x{height}" in geometry:
                self.wine.display.run(["xdotool", "windowactivate", "--sync", str(window)],
                                      check=False)
                break
        self.wine.display.run(["xdotool", "key", "Return"])

    def wait_exit(self, timeout=START_TIMEOUT):
        return self.proc.wait(timeout=timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def start(wine):
    """Starts the program (or another executable) under Wine; ends what is still running
    afterwards."""
    started = []

    def start_program(args=(), env=None, executable=EXECUTABLE):
        program = Program(wine, args, env, executable)
        started.append(program)
        return program

    yield start_program
    for program in started:
        program.kill()




def windows_path(path):
    """`path` as Windows programs under Wine name it: the root of the file system is drive Z."""
    return "Z:" + str(path).replace("/", "\\")
