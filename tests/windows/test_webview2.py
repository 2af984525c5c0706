"""The Windows web view under Wine: the real program and Microsoft's real WebView2 loader, with a
stand-in runtime (tests/windows/fake_runtime) that the loader finds through
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, as it would find a fixed-version runtime. The stand-in writes
what the program asks of it (environment, controller, settings, page scripts, navigations,
scripts, bounds, visibility, focus, handlers, close) into a log that these checks read."""
import json
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from windows_build import BUILD_DIR, EXECUTABLE, require
from wine_session import START_TIMEOUT, WINDOW_CLASS, start, wine, windows_path  # noqa: F401
from harness import wait_until

FAKE_RUNTIME = BUILD_DIR / "fake-runtime"
FAKE_RUNTIME_DLL = FAKE_RUNTIME / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"
LOADER = BUILD_DIR / "WebView2Loader.dll"
PORTAL = "https://portal.korvane.example/Identity/Account/Login"
IDENTIFIER = "com.korvane.business.desktop"


class FakeRuntimeRun:
    """One start of the program with the stand-in runtime, and the log of what it was asked."""

    def __init__(self, start, tmp_path, env=None, executable=EXECUTABLE):
        require(FAKE_RUNTIME_DLL)
        self.log = tmp_path / "runtime.log"
        self.program = start(env={
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(FAKE_RUNTIME),
            "KORVANE_FAKE_RUNTIME_LOG": windows_path(self.log),
            **(env or {})}, executable=executable)

    def events(self):
        if not self.log.exists():
            return []
        lines = self.log.read_text(encoding="utf-8").splitlines()
        # The last line may still be being written.
        events = []
        for line in lines:
            try:
                events.append(json.loads(line))
            except json.JSONDecodeError:
                break
        return events

    def wait_event(self, name, count=1, timeout=START_TIMEOUT):
        """The events so far, once `count` events named `name` have been logged."""
        def logged():
            if self.program.proc.poll() is not None:
                raise AssertionError(f"ended with {self.program.proc.returncode}: "
                                     f"{self.program.stderr()}\n{self.events()}")
            events = self.events()
            return events if len([e for e in events if e["event"] == name]) >= count else None
        return wait_until(logged, timeout=timeout, interval=0.25,
                          message=f"the runtime was never asked for {name}: {self.events()}")

    def close_window(self):
        """Closes the window as a user does, through the window manager."""
        display = self.program.wine.display
        display.run(["wmctrl", "-c", "KorVane"])
        return self.program.wait_exit()


def named(events, name):
    return [e for e in events if e["event"] == name]


def index_of(events, name):
    return next(i for i, e in enumerate(events) if e["event"] == name)


@pytest.fixture(scope="module")
def local_app_data(wine):
    result = wine.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"])
    return result.stdout.decode().strip()


@pytest.fixture
def fake_runtime(start, tmp_path):
    def run(env=None, executable=EXECUTABLE):
        return FakeRuntimeRun(start, tmp_path, env, executable)
    return run


@pytest.mark.parametrize("app_url,literal", [
    (None, '"' + PORTAL + '"'),
    # Quotes and backslashes are escaped; the rest of the address is written as it is.
    ('https://staging.example/a b?q="x"\\y#z', r'"https://staging.example/a b?q=\"x\"\\y#z"'),
])
def test_start_address_loads_first_then_the_startup_script_runs(fake_runtime, app_url, literal):
    run = fake_runtime(env={"KORVANE_APP_URL": app_url} if app_url is not None else {})
    events = run.wait_event("execute_script")
    navigations = named(events, "navigate")
    scripts = named(events, "execute_script")
    # The window definition's start address is always the first page; the start-up hook's
    # script follows once that page has loaded, in that page.
    assert [n["uri"] for n in navigations] == [PORTAL]
    assert [s["script"] for s in scripts] == ["window.location.replace(" + literal + ");"]
    assert scripts[0]["source"] == PORTAL
    assert index_of(events, "navigate") < index_of(events, "execute_script")
    assert run.close_window() == 0


def test_environment_controller_and_settings(fake_runtime, local_app_data):
    run = fake_runtime()
    events = run.wait_event("execute_script")

    environment = named(events, "environment")
    assert len(environment) == 1
    # The web view's data lives in the user's own folder, named after the application
    # identifier, never beside the program.
    assert environment[0]["user_data_folder"] == local_app_data + "\\" + IDENTIFIER
    # The loader calls in from the program's UI thread, a single-threaded COM apartment (the
    # process's first, so the main one).
    assert environment[0]["apartment"] in (0, 3)
    assert named(events, "create_controller")[0]["parent_title"] == "KorVane"

    # Only what the window definition decides is changed: no zoom (keys and wheel), no
    # developer tools in a release build, files dropped on the window stay out of the page.
    changed = {e["name"]: e["value"] for e in named(events, "setting")}
    assert changed == {"IsZoomControlEnabled": False, "AreDevToolsEnabled": False}
    assert [e["value"] for e in named(events, "allow_external_drop")] == [False]
    # Everything else is the runtime's default when the first page loads: its browser keys
    # (reload, find, print, back and forward), status bar, context menus and script dialogs.
    settings = named(events, "navigate")[0]["settings"]
    assert settings["IsZoomControlEnabled"] is False
    assert settings["AreDevToolsEnabled"] is False
    for default_on in ("AreBrowserAcceleratorKeysEnabled", "IsStatusBarEnabled",
                       "AreDefaultContextMenusEnabled", "AreDefaultScriptDialogsEnabled",
                       "IsScriptEnabled", "IsWebMessageEnabled", "IsBuiltInErrorPageEnabled"):
        assert settings[default_on] is True, default_on
    assert run.close_window() == 0


def test_page_scripts_are_in_place_before_the_first_navigation(fake_runtime):
    run = fake_runtime()
    events = run.wait_event("execute_script")
    added = named(events, "add_script")
    # The link-opening plugin's script, at least, goes into every document.
    assert added
    assert all(i < index_of(events, "navigate")
               for i, e in enumerate(events) if e["event"] == "add_script")
    assert named(events, "navigate")[0]["scripts_added"] == len(added)
    assert run.close_window() == 0


def test_closing_ends_the_web_view_first_and_exits_with_0(fake_runtime):
    run = fake_runtime()
    run.wait_event("execute_script")
    assert run.close_window() == 0
    events = run.events()
    closes = named(events, "close")
    # The controller is closed once, while its window still exists, after every handler the
    # program added was removed again; then the program lets go of every runtime object.
    assert len(closes) == 1
    assert closes[0]["handlers_left"] == 0
    assert closes[0]["parent_is_window"] is True
    added = [e["name"] for e in named(events, "add_handler")]
    removed = [e["name"] for e in named(events, "remove_handler") if e["known"]]
    assert sorted(added) == sorted(removed)
    assert all(i < index_of(events, "close")
               for i, e in enumerate(events) if e["event"] == "remove_handler")
    destroyed = {e["object"] for e in named(events, "destroyed")}
    assert {"environment", "controller", "webview", "settings"} <= destroyed
    assert run.program.stderr() == ""


def test_focus_goes_into_the_page(fake_runtime):
    run = fake_runtime()
    events = run.wait_event("focus")
    # COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
    assert named(events, "focus")[0]["reason"] == 0
    assert index_of(events, "create_controller") < index_of(events, "focus")
    assert run.close_window() == 0


def test_missing_loader_is_a_start_up_failure(start, tmp_path):
    """A program folder without WebView2Loader.dll: a report and status 101, no loader error
    box and no dialog."""
    folder = tmp_path / "program"
    folder.mkdir()
    shutil.copy2(EXECUTABLE, folder / EXECUTABLE.name)
    program = start(executable=folder / EXECUTABLE.name, env={
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(FAKE_RUNTIME)})
    assert program.wait_exit() == 101
    lines = program.stderr().splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith("Failed to setup app: cannot load the WebView2 loader ")
    assert windows_path(folder / "WebView2Loader.dll").lower() in lines[0].lower()
