"""The cross-built program's start-up under Wine, in a real X display: the main window, the
task dialog it shows when the system has no WebView2 Runtime, the report that follows, and the
report it gives when the runtime is there (this build cannot embed it yet). Also the unit tests
of the Windows shell's own pieces, which need Windows to run.

Wine has no WebView2 Runtime, so every start ends in a fatal stop with exit status 101. The
dialog's texts are read from the live controls by a probe program that runs beside the program
under the same Wine server, so the checks compare exact strings, not pixels."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from windows_build import EXECUTABLE, HOST_TESTS, SOURCE_DIR, WINDOW_PROBE, require

sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))
from harness import Display, wait_until  # noqa: E402

WINE = Path("/usr/lib/wine/wine64")
WINESERVER = Path("/usr/lib/wine/wineserver64")
WINDOW_CLASS = "KorVaneHostWindow"

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section"
PARAGRAPHS = [
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from " + DOWNLOAD_PAGE,
    "You may have it installed on another user account, but it is not available for this one.",
]
MISSING_REPORT = "Failed to setup app: could not find the WebView2 Runtime"

RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
PER_MACHINE_KEY = r"HKLM\SOFTWARE\WOW6432Node" + "\\" + RUNTIME_CLIENT
PER_USER_KEY = r"HKCU\Software" + "\\" + RUNTIME_CLIENT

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

    def run(self, argv, timeout=60):
        # Output goes through files, not pipes: the Wine services a program starts inherit
        # its streams and would keep a pipe open long after the program ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([str(WINE), *argv], env=self.env, stdin=subprocess.DEVNULL,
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


@pytest.fixture(scope="module")
def wine():
    if not WINE.exists():
        pytest.fail(f"{WINE} is missing: install Debian's wine64 (scripts/install-deps.sh)")
    require(EXECUTABLE)
    require(WINDOW_PROBE)
    display = Display().start()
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


class Program:
    """One start of the cross-built program under Wine."""

    def __init__(self, wine, args=()):
        self.wine = wine
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([str(WINE), str(EXECUTABLE), *args], env=wine.env,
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
    started = []

    def start_program(args=()):
        program = Program(wine, args)
        started.append(program)
        return program

    yield start_program
    for program in started:
        program.kill()


def visible_paragraphs(markup):
    """The dialog text as the user reads it: link markup removed, split at blank lines."""
    links = re.findall(r'<A HREF="([^"]*)">([^<]*)</A>', markup, flags=re.IGNORECASE)
    plain = re.sub(r'<A HREF="[^"]*">([^<]*)</A>', r"\1", markup, flags=re.IGNORECASE)
    return plain.split("\n\n"), links


def check_missing_runtime_start(program):
    work_area, main, dialog = program.wait_dialog()

    # The dialog: owned by the main window, titled like it, the three paragraphs with the
    # download page as the link's address and text, and an OK button.
    assert dialog["title"] == "KorVane"
    assert dialog["owner"] == main["handle"]
    texts = [child["text"] for child in dialog["children"] if child["class"] == "SysLink"]
    assert len(texts) == 1, dialog["children"]
    paragraphs, links = visible_paragraphs(texts[0])
    assert paragraphs == PARAGRAPHS
    assert links == [(DOWNLOAD_PAGE, DOWNLOAD_PAGE)]
    buttons = [child["text"] for child in dialog["children"] if child["class"] == "Button"]
    assert buttons == ["OK"]

    # The main window: its title, a 1280 x 800 client area (Wine runs at 96 DPI, so logical
    # and physical pixels agree), its frame centred on the work area, and a minimum client
    # size of 800 x 600.
    assert main["title"] == "KorVane"
    assert main["client"][2:] == [1280, 800]
    frame_x, frame_y, frame_w, frame_h = main["frame"]
    area_x, area_y, area_w, area_h = work_area
    assert abs(frame_x - (area_x + (area_w - frame_w) // 2)) <= 1
    assert abs(frame_y - (area_y + (area_h - frame_h) // 2)) <= 1
    extra_w, extra_h = frame_w - 1280, frame_h - 800
    assert main["min_track"] == [800 + extra_w, 600 + extra_h]

    program.dismiss_dialog(dialog)
    assert program.wait_exit() == 101
    assert program.stderr().splitlines() == [MISSING_REPORT]


def test_missing_runtime_shows_the_dialog_then_stops(start):
    check_missing_runtime_start(start())


@pytest.mark.parametrize("args", [
    ("--help",),
    ("https://example.com/", "--url", "file:///C:/Windows", "-x", "ünïcödé", ""),
])
def test_command_line_arguments_change_nothing(start, args):
    check_missing_runtime_start(start(args))


@pytest.fixture
def runtime_entry(wine):
    """Writes a runtime version into a registry key, removed again afterwards."""
    written = []

    def write(key, version):
        result = wine.run(["reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f"])
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        written.append(key)

    yield write
    for key in written:
        wine.run(["reg", "delete", key, "/f"])


@pytest.mark.parametrize("key", [PER_MACHINE_KEY, PER_USER_KEY])
def test_installed_runtime_is_reported_without_a_dialog(start, runtime_entry, key):
    runtime_entry(key, "120.0.2210.91")
    program = start()
    assert program.wait_exit() == 101
    assert program.stderr().splitlines() == [
        "Failed to setup app: the WebView2 Runtime 120.0.2210.91 is installed, but this build "
        "cannot embed it: it was made without the WebView2 SDK"]


@pytest.mark.parametrize("version", ["0.0.0.0", ""])
def test_unusable_runtime_version_counts_as_missing(start, runtime_entry, version):
    runtime_entry(PER_USER_KEY, version)
    check_missing_runtime_start(start())


def test_windows_shell_pieces(wine):
    """The GoogleTest program of the Windows shell: the description thread's stack and name,
    the native icon, and the window made from a definition."""
    result = wine.run([str(require(HOST_TESTS))], timeout=START_TIMEOUT)
    output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    assert result.returncode == 0, output
    assert "[  PASSED  ]" in output, output
