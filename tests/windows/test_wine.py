"""The cross-built program's start-up under Wine, in a real X display, where no WebView2 Runtime
is installed: the main window, the task dialog the program shows, and the report that follows.
Also the unit tests of the Windows shell's own pieces, which need Windows to run.

Without a runtime every start ends in a fatal stop with exit status 101 (test_webview2.py starts
the program with a stand-in runtime). The dialog's texts are read from the live controls by a
probe program that runs beside the program under the same Wine server, so the checks compare
exact strings, not pixels."""
import re

import pytest

from windows_build import HOST_TESTS, require
from wine_session import START_TIMEOUT, WINDOW_CLASS, start, wine  # noqa: F401 (fixtures)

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
def test_registry_entry_without_the_runtime_counts_as_missing(start, runtime_entry, key):
    """The WebView2 loader, not the registry alone, decides whether a runtime is there: an
    installation's registry entry whose files are gone still gets the dialog."""
    runtime_entry(key, "120.0.2210.91")
    check_missing_runtime_start(start())


@pytest.mark.parametrize("version", ["0.0.0.0", ""])
def test_unusable_runtime_version_counts_as_missing(start, runtime_entry, version):
    runtime_entry(PER_USER_KEY, version)
    check_missing_runtime_start(start())


def test_windows_shell_pieces(wine):
    """The GoogleTest program of the Windows shell: the description thread's stack and name,
    the native icon, and the window made from a definition. Its web view tests need a runtime
    (test_webview2.py runs them)."""
    result = wine.run([str(require(HOST_TESTS)), "--gtest_filter=-WebView2Test.*"],
                      timeout=START_TIMEOUT)
    output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    assert result.returncode == 0, output
    assert "[  PASSED  ]" in output, output
