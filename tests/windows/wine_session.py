"""Running the cross-built program under Wine, in a real X display: a Wine prefix of its own per
test module, the program's starts, and the probe that reads what the system knows about its
windows."""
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


class Wine:
    """A Wine prefix of its own, booted once, with a persistent server, on its own display."""

    def __init__(self, display, prefix):
        self.display = display
        self.prefix = prefix
        self.env = {**os.environ, **display.env, "WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
                    # No prompts to install the .NET and HTML engines into the new prefix.
                    "WINEDLLOVERRIDES": "mscoree,mshtml="}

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
        boot = session.run(["wineboot", "-i"], timeout=BOOT_TIMEOUT)
        assert boot.returncode == 0, boot.stderr.decode(errors="replace")
        session.server("-w")
        # One server for the whole module, so each start does not boot it again.
        subprocess.Popen([str(WINESERVER), "-p"], env=session.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield session
    finally:
        session.server("-k")
        display.stop()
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
