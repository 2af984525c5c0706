"""The Windows web view under Wine: the real program and Microsoft's real WebView2 loader, with a
stand-in runtime (tests/windows/fake_runtime) laid out as a fixed-version runtime folder. The
loader finds it through the BrowserExecutableFolder policy for the program's file name, the
machine-wide setting with which administrators point programs at a fixed-version runtime (the
loader of the pinned SDK does not take WEBVIEW2_BROWSER_EXECUTABLE_FOLDER from the environment).
The stand-in writes what the program asks of it (environment, controller, settings, page
scripts, navigations, scripts, bounds, visibility, focus, handlers, close) into a log that these
checks read."""
import json
import shutil

import pytest

from windows_build import BUILD_DIR, EXECUTABLE, HOST_TESTS, SOURCE_DIR, require
from wine_session import (START_TIMEOUT, Program, start,  # noqa: F401 (fixture)
                          windows_path, wine_prefix)
from harness import wait_until  # noqa: E402 (found through wine_session's path)
from page_driver import SETTLE, page_driver  # noqa: F401 (fixture)

FAKE_RUNTIME = BUILD_DIR / "fake-runtime"
RUNTIME_POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
FAKE_RUNTIME_DLL = FAKE_RUNTIME / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"
PORTAL = "https://portal.korvane.example/Identity/Account/Login"
IDENTIFIER = "com.korvane.business.desktop"
# The program's first document, which the start-up hook's scripts run in.
FIRST_DOCUMENT = '<!DOCTYPE html><meta charset="utf-8">'


class FakeRuntimeRun:
    """One start of the program with the stand-in runtime, and the log of what it was asked."""

    def __init__(self, start, tmp_path, env=None, executable=EXECUTABLE):
        require(FAKE_RUNTIME_DLL)
        self.log = tmp_path / "runtime.log"
        self.program = start(env={"KORVANE_FAKE_RUNTIME_LOG": windows_path(self.log),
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

    def window(self):
        """The X window of the program's main window."""
        display = self.program.wine.display
        return wait_until(lambda: (display.windows(name="^KorVane$") or [None])[0],
                          timeout=START_TIMEOUT, message="no main window")

    def close_window(self):
        """Closes the window as a user does, through the window manager."""
        display = self.program.wine.display
        display.run(["wmctrl", "-c", "KorVane"])
        return self.program.wait_exit()


def named(events, name):
    return [e for e in events if e["event"] == name]


def index_of(events, name):
    return next(i for i, e in enumerate(events) if e["event"] == name)


def program_pages(events):
    """The documents of the program's own that the web view was given, but the first one: the
    pages that say the program gave up reloading."""
    return [e for e in named(events, "navigate_to_string") if e["html"] != FIRST_DOCUMENT]


@pytest.fixture(scope="module")
def wine():
    """The module's Wine prefix, on a display large enough for the window at 150 %."""
    with wine_prefix(screen=(2560, 1600)) as session:
        yield session


@pytest.fixture(scope="module")
def local_app_data(wine):
    result = wine.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"])
    return result.stdout.decode().strip()


@pytest.fixture(scope="module")
def runtime_policy(wine):
    """Points the program and the Windows shell's unit tests at the stand-in runtime, for the
    module's whole prefix."""
    require(FAKE_RUNTIME_DLL)
    for program in (EXECUTABLE, HOST_TESTS):
        added = wine.run(["reg", "add", RUNTIME_POLICY, "/v", program.name, "/t", "REG_SZ",
                          "/d", windows_path(FAKE_RUNTIME), "/f"])
        assert added.returncode == 0, added.stderr.decode(errors="replace")
    yield
    wine.run(["reg", "delete", RUNTIME_POLICY, "/f"])


@pytest.fixture
def fake_runtime(start, tmp_path, runtime_policy):
    def run(env=None, executable=EXECUTABLE):
        return FakeRuntimeRun(start, tmp_path, env, executable)
    return run


@pytest.fixture
def screen_dpi(wine):
    """Sets the screen's DPI for the programs started afterwards (Wine reads it at start)."""
    def set_dpi(dpi):
        result = wine.run(["reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD",
                           "/d", str(dpi), "/f"])
        assert result.returncode == 0, result.stderr.decode(errors="replace")
    yield set_dpi
    wine.run(["reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f"])


@pytest.fixture(scope="module")
def default_run(wine, runtime_policy, tmp_path_factory):
    """One start with the default portal address, closed by the user once the start-up script
    sent the window to it: (the log, the exit status, the error output)."""
    started = []

    def start_program(args=(), env=None, executable=EXECUTABLE):
        program = Program(wine, args, env, executable)
        started.append(program)
        return program

    try:
        run = FakeRuntimeRun(start_program, tmp_path_factory.mktemp("default"))
        run.wait_event("navigate")
        status = run.close_window()
        yield run.events(), status, run.program.stderr()
    finally:
        for program in started:
            program.kill()


def test_the_startup_script_runs_in_the_first_document_and_loads_the_first_page(default_run):
    events, _, _ = default_run
    # The web view shows a first document of the program's own; the start-up hook's script
    # runs in it, and the navigation it asks for is the window's one load of the portal (the
    # start address is not loaded besides).
    assert [d["html"] for d in named(events, "navigate_to_string")] == [FIRST_DOCUMENT]
    scripts = named(events, "execute_script")
    assert [s["script"] for s in scripts] == ['window.location.replace("' + PORTAL + '");']
    assert scripts[0]["source"] == "about:blank"
    assert [(n["uri"], n["by"]) for n in named(events, "navigate")] == [(PORTAL, "script")]
    assert (index_of(events, "navigate_to_string") < index_of(events, "execute_script")
            < index_of(events, "navigate"))


def test_startup_script_quotes_the_address_from_the_environment(fake_runtime):
    # Quotes and backslashes are escaped; the rest of the address is written as it is.
    run = fake_runtime(env={"KORVANE_APP_URL": 'https://staging.example/a b?q="x"\\y#z'})
    events = run.wait_event("navigate")
    assert [s["script"] for s in named(events, "execute_script")] == [
        r'window.location.replace("https://staging.example/a b?q=\"x\"\\y#z");']
    # The page reads the literal back as the address itself, and goes there.
    assert [n["uri"] for n in named(events, "navigate")] == [
        'https://staging.example/a b?q="x"\\y#z']
    assert run.close_window() == 0


def test_environment_in_the_users_data_folder_on_the_ui_thread(default_run, local_app_data):
    events, _, _ = default_run
    environment = named(events, "environment")
    assert len(environment) == 1
    # The web view's data lives in the user's own folder, named after the application
    # identifier, never beside the program.
    assert environment[0]["user_data_folder"] == local_app_data + "\\" + IDENTIFIER
    # Found by the real loader as a fixed-version runtime: the file the program runs is the one
    # in the folder the policy names, started in the program's own process with the runtime
    # type the loader gives a folder named that way.
    assert environment[0]["runtime_file"].lower() == windows_path(FAKE_RUNTIME_DLL).lower()
    assert environment[0]["process"].lower().endswith("\\" + EXECUTABLE.name.lower())
    assert environment[0]["runtime_type"] == 1
    # The loader calls in on the program's UI thread, a single-threaded COM apartment (the
    # process's first, so its main one).
    assert environment[0]["apartment"] in (0, 3)
    assert [c["parent_title"] for c in named(events, "create_controller")] == ["KorVane"]


# The defaults of ICoreWebView2Settings (versions 1 to 6) as Microsoft's reference gives them.
REFERENCE_DEFAULTS = {
    "IsScriptEnabled": True, "IsWebMessageEnabled": True, "AreDefaultScriptDialogsEnabled": True,
    "IsStatusBarEnabled": True, "AreDevToolsEnabled": True,
    "AreDefaultContextMenusEnabled": True, "AreHostObjectsAllowed": True,
    "IsZoomControlEnabled": True, "IsBuiltInErrorPageEnabled": True,
    "AreBrowserAcceleratorKeysEnabled": True, "IsPasswordAutosaveEnabled": False,
    "IsGeneralAutofillEnabled": True, "IsPinchZoomEnabled": True, "IsSwipeNavigationEnabled": True,
}


def test_settings_change_only_what_the_window_definition_decides(default_run):
    events, _, _ = default_run
    # No zoom by keys and wheel, no developer tools in a release build, files dropped on the
    # window kept from the page, and the program's own script dialogs in place of the runtime's.
    changed = {e["name"]: e["value"] for e in named(events, "setting")}
    assert changed == {"IsZoomControlEnabled": False, "AreDevToolsEnabled": False,
                       "AreDefaultScriptDialogsEnabled": False}
    assert [e["value"] for e in named(events, "allow_external_drop")] == [False]
    # Everything else is the runtime's default when the first page loads: its browser keys
    # (reload, find, print, back and forward), status bar and context menus.
    settings = named(events, "navigate")[0]["settings"]
    assert settings["IsZoomControlEnabled"] is False
    assert settings["AreDevToolsEnabled"] is False
    assert settings["AreDefaultScriptDialogsEnabled"] is False
    for default_on in ("AreBrowserAcceleratorKeysEnabled", "IsStatusBarEnabled",
                       "AreDefaultContextMenusEnabled",
                       "IsScriptEnabled", "IsWebMessageEnabled", "IsBuiltInErrorPageEnabled"):
        assert settings[default_on] is True, default_on
    # The settings at the first page are the reference's defaults with exactly the program's own
    # changes: nothing the program left alone differs from what a real runtime starts with.
    assert {name: settings[name] for name in REFERENCE_DEFAULTS} == {**REFERENCE_DEFAULTS,
                                                                      **changed}


def test_page_scripts_are_in_place_before_the_first_navigation(default_run):
    events, _, _ = default_run
    added = named(events, "add_script")
    # The link-opening plugin's script, at least, goes into every document.
    assert any("plugin:shell|open" in e["script"] for e in added)
    assert all(i < index_of(events, "navigate")
               for i, e in enumerate(events) if e["event"] == "add_script")
    assert named(events, "navigate")[0]["scripts_added"] == len(added)
    # Each addition completes late; the first document waits for every one of them.
    first = named(events, "navigate_to_string")[0]
    assert first["scripts_in_place"] == first["scripts_added"] == len(added)
    assert named(events, "navigate")[0]["scripts_in_place"] == len(added)
    # The runtime completed every one of them (each completion is asynchronous) before the
    # program started the first document.
    completed = [i for i, e in enumerate(events) if e["event"] == "add_script_completed"]
    assert sorted(e["id"] for e in named(events, "add_script_completed")) == list(
        range(1, len(added) + 1))
    assert all(i < index_of(events, "navigate_to_string") for i in completed)


def test_closing_ends_the_web_view_first_and_exits_with_0(default_run):
    events, status, stderr = default_run
    assert status == 0
    assert stderr == ""
    closes = named(events, "close")
    # The controller is closed once, while its window still exists, after every handler the
    # program added was removed again; then the program lets go of every runtime object.
    assert len(closes) == 1
    assert closes[0]["handlers_left"] == 0
    assert closes[0]["parent_is_window"] is True
    added = [e["name"] for e in named(events, "add_handler")]
    removed = [e["name"] for e in named(events, "remove_handler") if e["known"]]
    assert added and sorted(added) == sorted(removed)
    assert all(i < index_of(events, "close")
               for i, e in enumerate(events) if e["event"] == "remove_handler")
    destroyed = {e["object"] for e in named(events, "destroyed")}
    assert {"environment", "controller", "webview", "settings"} <= destroyed
    # Every method the program called is one the stand-in implements, and every interface it
    # asked for is one it has.
    assert not named(events, "unimplemented")
    assert not named(events, "no_interface")


@pytest.mark.parametrize("dpi,initial,resized", [
    # The 1280 x 800 client area in physical pixels at 100 % and at 150 %.
    (96, [1280, 800], [1000, 700]),
    (144, [1920, 1200], [1500, 1000]),
])
def test_bounds_follow_the_client_area(fake_runtime, screen_dpi, dpi, initial, resized):
    screen_dpi(dpi)
    run = fake_runtime()
    events = run.wait_event("execute_script")
    bounds = named(events, "bounds")
    assert bounds[0] == {"event": "bounds", "rect": [0, 0, *initial], "dpi": dpi}

    # The user resizes the window: the web view takes the new client area, in physical pixels.
    display = run.program.wine.display
    window = run.window()
    display.run(["xdotool", "windowsize", str(window), str(resized[0]), str(resized[1])])
    events = wait_until(lambda: [e for e in run.events() if e["event"] == "bounds"
                                 and e["rect"] == [0, 0, *resized]] and run.events(),
                        timeout=START_TIMEOUT, message=f"bounds never {resized}: {run.events()}")
    assert named(events, "bounds")[-1]["dpi"] == dpi
    assert run.close_window() == 0


def test_hidden_while_minimised_and_focused_when_back(fake_runtime):
    run = fake_runtime()
    events = run.wait_event("focus")
    # Keys reach the page from the start: the focus goes in as soon as the web view exists
    # (COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC).
    assert named(events, "focus")[0]["reason"] == 0
    assert index_of(events, "create_controller") < index_of(events, "focus")
    run.wait_event("execute_script")

    display = run.program.wine.display
    window = run.window()
    display.run(["xdotool", "windowminimize", str(window)])
    run.wait_event("visible")
    assert [e["value"] for e in named(run.events(), "visible")] == [False]

    focused = len(named(run.events(), "focus"))
    display.run(["xdotool", "windowactivate", str(window)], check=False)
    events = run.wait_event("visible", count=2)
    assert [e["value"] for e in named(events, "visible")] == [False, True]
    events = run.wait_event("focus", count=focused + 1)
    assert named(events, "focus")[-1]["reason"] == 0
    assert run.close_window() == 0


def test_command_bridge_answers_the_page_with_the_exact_refusals(fake_runtime, page_driver):
    """Requests from the top-level document over the web view's message channel, made by the
    bridge script the program installed (run by the page driver): each one gets its answer under
    its own number, with the exact refusal text; one the page writes itself with another key
    gets none, and leaves one warning line that shows no key."""
    forged = "0123456789abcdef" * 2
    driver = page_driver({"": SETTLE + """
settle("open", window.__korvaneRequest("plugin:shell|open", {path: "https://example.com/"}));
window.chrome.webview.postMessage("7\\n" + JSON.stringify({
  key: "%s", cmd: "plugin:shell|open", args: {path: "https://example.com/"},
  url: window.location.href}));
settle("frobnicate", window.__korvaneRequest("frobnicate", {x: [1, "\\u00e9"]}));
""" % forged})
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PAGES": str(driver.port)})
    events = run.wait_event("post_web_message", count=2)
    answers = {}
    for posted in named(events, "post_web_message"):
        envelope = json.loads(posted["json"])
        answers[envelope["id"]] = envelope["answer"]
    assert answers == {
        1: {"ok": False, "error": "Command plugin:shell|open not allowed by ACL"},
        2: {"ok": False, "error": "Command frobnicate not found"},
    }
    driver.wait_reports({"": 2})
    assert sorted(driver.of("", "report"), key=lambda r: r["name"]) == [
        {"name": "frobnicate", "error": "Command frobnicate not found"},
        {"name": "open", "error": "Command plugin:shell|open not allowed by ACL"}]
    # The bridge script came first among the page scripts, and the requests carried its key.
    bridge = named(events, "add_script")[0]["script"]
    assert "window.chrome && window.chrome.webview" in bridge and "__korvaneRequest" in bridge
    posted = [json.loads(p["json"]) for p in named(run.events(), "page_post")]
    requests = {int(p.split("\n")[0]): json.loads(p.split("\n", 1)[1]) for p in posted}
    key = requests[1]["key"]
    assert len(key) == 32 and key in bridge and key != forged
    assert requests[2]["key"] == key and requests[7]["key"] == forged
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: command bridge: dropped a request from a page that does not carry "
        "the current request key"]


def test_new_windows_are_refused(fake_runtime):
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_NEW_WINDOW": "https://example.com/popup"})
    events = run.wait_event("new_window")
    # Handled, with no window given: the runtime opens nothing, and the page's window.open gets
    # a window object that never loads (what the README says a page sees on Windows).
    assert named(events, "new_window") == [{
        "event": "new_window", "uri": "https://example.com/popup", "handled": True,
        "window_given": False, "opened": False, "page_gets": "a window that never loads"}]
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    assert "`window.open` gets a window object that never loads" in readme
    assert run.close_window() == 0


# COREWEBVIEW2_PERMISSION_KIND and COREWEBVIEW2_PERMISSION_STATE values of the SDK.
MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS, OTHER_SENSORS, CLIPBOARD_READ = 1, 2, 3, 4, 5, 6
UNKNOWN, AUTOMATIC_DOWNLOADS, FILE_READ_WRITE, LOCAL_FONTS, WINDOW_MANAGEMENT = 0, 7, 8, 10, 12
STATE_DEFAULT, STATE_DENY = 0, 2


def test_permissions_are_answered_and_never_saved(fake_runtime):
    """The kinds the Linux build asks about (several downloads without a click among them) keep
    the runtime's own question, which names the site; every other kind, known or not, is denied;
    no answer is kept in the profile."""
    asked = [MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS, CLIPBOARD_READ, UNKNOWN,
             OTHER_SENSORS, AUTOMATIC_DOWNLOADS, FILE_READ_WRITE, LOCAL_FONTS, WINDOW_MANAGEMENT,
             99]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PERMISSIONS": json.dumps(asked)})
    events = run.wait_event("permission", count=len(asked))
    decided = {e["kind"]: (e["state"], e["saves_in_profile"]) for e in named(events, "permission")}
    asks = {MICROPHONE, CAMERA, GEOLOCATION, NOTIFICATIONS, CLIPBOARD_READ, AUTOMATIC_DOWNLOADS}
    assert decided == {kind: (STATE_DEFAULT if kind in asks else STATE_DENY, False)
                       for kind in asked}
    # The switch covers only the denials the program sets; what the user answers to the
    # runtime's own question follows the runtime's rule, as the README says.
    kept = {e["kind"]: e["may_be_kept"] for e in named(events, "permission")}
    assert kept == {kind: kind in asks for kind in asked}
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    assert "no denial the program sets is kept in the profile" in readme
    assert run.close_window() == 0


def test_a_web_view_that_cannot_be_made_is_a_start_up_failure(fake_runtime):
    """Creation finishes through the event loop; when it fails there, the program still stops
    the way a start-up failure does, and the start-up script waiting for the page never runs."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_FAIL": "controller"})
    assert run.program.wait_exit() == 101
    lines = run.program.stderr().splitlines()
    # The system's own text for E_FAIL sits between; its wording is the system's.
    assert len(lines) == 1, lines
    assert lines[0].startswith("Failed to setup app: cannot create the web view: ")
    assert lines[0].endswith(" (0x80004005)")
    events = run.events()
    assert named(events, "create_controller")
    assert not named(events, "navigate") and not named(events, "execute_script")


def test_missing_loader_is_a_start_up_failure(start, tmp_path, runtime_policy):
    """A program folder without WebView2Loader.dll: a report and status 101, no loader error
    box and no dialog."""
    folder = tmp_path / "program"
    folder.mkdir()
    shutil.copy2(EXECUTABLE, folder / EXECUTABLE.name)
    program = start(executable=folder / EXECUTABLE.name)
    assert program.wait_exit() == 101
    lines = program.stderr().splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith("Failed to setup app: cannot load the WebView2 loader ")
    assert windows_path(folder / "WebView2Loader.dll").lower() in lines[0].lower()


def test_web_view_pieces(wine, runtime_policy, tmp_path):
    """The web view of the Windows shell on its own (win32-host-tests.exe): the start-up
    sequence (scripts asked for before it exists wait for the first document and run in it, the
    hook's navigation replaces the start address, which a hook that sends the view nowhere gets
    after the watchdog), a page's message reaches the shell with the runtime's address of its
    document, the answer goes back to the page, and closing the window closes the web view."""
    result = wine.run([str(require(HOST_TESTS)), 
                       "--gtest_filter=WebView2Test.*-WebView2Test.BridgeScript*"],
                      timeout=START_TIMEOUT, env={
                          "KORVANE_FAKE_RUNTIME_LOG": windows_path(tmp_path / "runtime.log"),
                          "KORVANE_FAKE_RUNTIME_PAGE_MESSAGE": json.dumps("7\nhello")})
    output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    assert result.returncode == 0, output
    assert "[  PASSED  ] 2 tests" in output, output


# COREWEBVIEW2_WEB_RESOURCE_CONTEXT values of the SDK.
CONTEXT_ALL, CONTEXT_DOCUMENT, CONTEXT_SCRIPT, CONTEXT_FETCH = 0, 1, 6, 8
APP_ORIGIN = "http://korvane.localhost"


def test_application_origin_is_answered_from_the_program(fake_runtime):
    """Every request under the application origin, from every frame, is answered by the program
    from its own pages: the built-in page for "/", "/index.html" and "/app/" (and, through the
    last fallback, for any path the application lacks), a refusal for a read by another origin's
    document; none reaches the network, and other addresses are left alone."""
    page = require(BUILD_DIR / "public" / "index.html").read_bytes()
    asked = [
        {"uri": APP_ORIGIN + "/", "context": CONTEXT_DOCUMENT},
        {"uri": APP_ORIGIN + "/index.html", "context": CONTEXT_DOCUMENT},
        {"uri": APP_ORIGIN + "/app/", "context": CONTEXT_DOCUMENT},
        # A frame of another site may show the application's page (its navigation names the
        # site only as its Referer), but not read it.
        {"uri": APP_ORIGIN + "/", "context": CONTEXT_DOCUMENT,
         "referer": "https://elsewhere.example/page"},
        {"uri": APP_ORIGIN + "/index.html", "context": CONTEXT_FETCH,
         "origin": "https://elsewhere.example"},
        {"uri": APP_ORIGIN + "/index.html", "context": CONTEXT_FETCH, "origin": APP_ORIGIN},
        {"uri": APP_ORIGIN + "/missing.png", "context": CONTEXT_SCRIPT, "origin": APP_ORIGIN},
        {"uri": "https://portal.korvane.example/app.js", "context": CONTEXT_SCRIPT},
    ]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps(asked)})
    events = run.wait_event("resource", count=len(asked))
    # One filter for the whole origin, every context, every frame; set before the first page.
    assert named(events, "resource_filter") == [{
        "event": "resource_filter", "uri": APP_ORIGIN + "/*", "context": CONTEXT_ALL,
        "every_frame": True}]
    assert index_of(events, "resource_filter") < index_of(events, "navigate")

    answered = named(events, "resource")
    for resource in answered[:7]:
        assert resource["filtered"] and not resource["network"], resource
    built_in = [(r["status"], r["reason"], bytes.fromhex(r["body"])) for r in answered[:4]]
    assert built_in == [(200, "OK", page)] * 4
    assert all("Content-Type: text/html" in r["headers"] for r in answered[:4])
    assert (answered[4]["status"], answered[4]["body"]) == (403, "")
    assert (answered[5]["status"], bytes.fromhex(answered[5]["body"])) == (200, page)
    assert (answered[6]["status"], bytes.fromhex(answered[6]["body"])) == (200, page)
    assert answered[7]["filtered"] is False and answered[7]["network"] is True

    assert run.close_window() == 0
    errors = run.program.stderr().splitlines()
    assert errors == [
        "korvane [warning]: application origin: refused a read from another origin"], errors


# COREWEBVIEW2_PROCESS_FAILED_KIND values of the SDK.
RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE = 1, 2


@pytest.mark.parametrize("failures,cause", [
    ([RENDER_PROCESS_EXITED], "stopped unexpectedly"),
    # Reported once, the page may still come back; reported twice, it is restored.
    ([RENDER_PROCESS_UNRESPONSIVE, RENDER_PROCESS_UNRESPONSIVE], "stopped responding"),
])
def test_a_failed_page_is_loaded_again_three_times_then_the_notice(fake_runtime, failures,
                                                                  cause):
    """A page whose process fails after every load is loaded afresh three times within the
    minute; the fourth failure shows the program's notice with a Try Again link to the page
    instead, and the program goes on running."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(failures)})
    events = run.wait_event("navigate_to_string", count=2)
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL] * 4
    assert len(named(events, "process_failed")) == 4 * len(failures)
    notice = program_pages(events)
    assert len(notice) == 1
    assert (f"The page {cause} several times in a row and was not loaded again."
            in notice[0]["html"])
    assert f'<a href="{PORTAL}">Try Again</a>' in notice[0]["html"]
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        f"korvane [warning]: the page {cause}; loading it again: {PORTAL}"] * 3 + [
        f"korvane [warning]: the page {cause} again; it is not loaded again automatically: "
        f"{PORTAL}"]


def test_a_single_unresponsive_report_is_left_to_the_page(fake_runtime):
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [RENDER_PROCESS_UNRESPONSIVE])})
    events = run.wait_event("navigate")
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL]
    assert run.close_window() == 0
    assert [n["uri"] for n in named(run.events(), "navigate")] == [PORTAL]
    assert run.program.stderr() == ""


def test_each_frame_gets_the_answers_to_its_own_requests(fake_runtime, page_driver):
    """Requests from the top-level document, a child frame and a frame inside that one, each
    made by the bridge script the program installed in that document (run by the page driver):
    every answer goes back to exactly the frame that asked, under its number, with the exact
    texts; a request a frame writes itself with a forged key is answered by nothing. Each frame
    goes away once its answer came."""
    forged = "fedcba9876543210" * 2
    ask = SETTLE + """
window.__korvaneRequest("%s").then(leave, (error) => { report({error}); leave(); });
"""
    driver = page_driver({
        "": ask % "top",
        "child": """
window.chrome.webview.postMessage("9\\n" + JSON.stringify({
  key: "%s", cmd: "child-forged", args: {}, url: window.location.href}));
""" % forged + ask % "child",
        "nested": ask % "nested",
    })
    run = fake_runtime(env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_FRAMES": json.dumps([
            {"name": "child", "source": "https://portal.korvane.example/frame"},
            {"name": "nested", "parent": "child", "source": "https://other.example/inner"},
        ])})
    events = run.wait_event("post_web_message", count=3)
    assert [(f["name"], f["parent"]) for f in named(events, "frame_created")] == [
        ("child", ""), ("nested", "child")]
    # The runtime hands out another pointer for a frame each time (COM promises one only for
    # IUnknown): still every frame is answered, and one that goes away keeps none of the
    # program's handlers.
    events = run.wait_event("frame_destroyed", count=2)
    assert sorted((f["name"], f["handlers_left"]) for f in named(events, "frame_destroyed")) == [
        ("child", 0), ("nested", 0)]
    answers = [(p.get("frame"), json.loads(p["json"])["id"],
                json.loads(p["json"])["answer"]) for p in named(events, "post_web_message")]
    # Each document numbers its own requests: only the frame tells the answers apart.
    assert sorted(answers, key=lambda a: a[0] or "") == [
        (None, 1, {"ok": False, "error": "Command top not found"}),
        ("child", 1, {"ok": False, "error": "Command child not found"}),
        ("nested", 1, {"ok": False, "error": "Command nested not found"}),
    ]
    driver.wait_reports({"": 1, "child": 1, "nested": 1})
    assert [driver.of(frame, "received") for frame in ("", "child", "nested")] == [
        [{"id": 1, "answer": answer}] for _, _, answer in sorted(answers,
                                                                 key=lambda a: a[0] or "")]
    assert run.close_window() == 0
    assert not named(run.events(), "unimplemented") and not named(run.events(), "no_interface")
    assert named(run.events(), "close")[0]["handlers_left"] == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: command bridge: dropped a request from a page that does not carry "
        "the current request key"]


USER_SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
FOLDERID_DOWNLOADS = "{374DE290-123F-4565-9164-39C4925E467B}"


@pytest.fixture
def download_folder(wine, tmp_path):
    """The user's Downloads folder, moved into the test's own folder for the programs started
    afterwards (the stand-in writes every download it finishes)."""
    folder = tmp_path / "Downloads"
    folder.mkdir()
    result = wine.run(["reg", "add", USER_SHELL_FOLDERS, "/v", FOLDERID_DOWNLOADS, "/t",
                       "REG_EXPAND_SZ", "/d", windows_path(folder), "/f"])
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    yield folder
    wine.run(["reg", "delete", USER_SHELL_FOLDERS, "/v", FOLDERID_DOWNLOADS, "/f"])


def test_a_hostile_download_name_stays_in_the_download_folder(fake_runtime, download_folder):
    """The runtime proposes its download folder joined with the name the server suggested, as it
    came; the runtime's own download handling stays, but a name that would leave the folder, or
    is no plain file name, is saved under its safe form right in the folder."""
    suggested = ["report.pdf", "..\\..\\evil.exe", "sub/dir/x.txt", "a:b.txt",
                 "..\\..\\Start Menu\\run.bat"]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_DOWNLOADS": json.dumps(suggested)})
    events = run.wait_event("download", count=len(suggested))
    downloads = named(events, "download")
    folder = downloads[0]["folder"]
    assert folder == windows_path(download_folder)
    assert [(d["path"], d["cancel"], d["handled"]) for d in downloads] == [
        (folder + "\\" + name, False, False)
        for name in ["report.pdf", "evil.exe", "x.txt", "a_b.txt", "run.bat"]]
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: download: the suggested name was not a plain file name; saving as "
        + folder + "\\" + name for name in ["evil.exe", "x.txt", "a_b.txt", "run.bat"]]


def test_a_download_never_overwrites_a_file(fake_runtime, download_folder):
    """Files already in the Downloads folder, and a long report title (over the 200-byte cut)
    downloaded twice in a row: the runtime overwrites the file at a path the program sets, so
    every path the program sets is free, numbered " (1)" within the cut; the runtime's own path
    for a plain name, numbered by the runtime, stays as it is."""
    (download_folder / "evil.exe").write_bytes(b"kept")
    (download_folder / "report.pdf").write_bytes(b"kept")
    title = "Отчёт о продажах по регионам за квартал " * 3 + "итог.pdf"
    assert len(title.encode()) > 200
    suggested = ["..\\..\\evil.exe", "report.pdf", title, title]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_DOWNLOADS": json.dumps(suggested)})
    events = run.wait_event("download_finished", count=len(suggested))
    downloads = named(events, "download")
    assert [(d["cancel"], d["overwrites"]) for d in downloads] == [(False, False)] * 4
    folder = windows_path(download_folder) + "\\"
    paths = [d["path"] for d in downloads]
    assert all(p.startswith(folder) for p in paths), paths
    names = [p[len(folder):] for p in paths]
    assert names[:2] == ["evil (1).exe", "report (1).pdf"]
    # The long title cut to its first 200 bytes and its extension, then numbered.
    cut = names[2]
    assert cut.endswith(".pdf") and len(cut.encode()) <= 200 and title.startswith(cut[:-4])
    assert names[3] == cut[:-4] + " (1).pdf"
    assert (download_folder / "evil.exe").read_bytes() == b"kept"
    assert (download_folder / "report.pdf").read_bytes() == b"kept"
    assert (download_folder / cut).read_bytes() == title.encode()
    assert run.close_window() == 0


BROWSER_PROCESS_EXITED = 0


def test_an_ended_browser_process_is_started_again_once(fake_runtime):
    """The browser process ends under the first web view: the program lets go of it and makes
    the environment and the controller once more, with the page scripts in place, on the page
    that was shown, and says so in one warning line."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [BROWSER_PROCESS_EXITED])})
    events = run.wait_event("navigate", count=2)
    assert len(named(events, "environment")) == 2
    assert len(named(events, "create_controller")) == 2
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL, PORTAL]
    second = named(events, "navigate")[1]
    assert second["scripts_added"] == named(events, "navigate")[0]["scripts_added"] > 0
    assert run.close_window() == 0
    # The first controller died with its browser process, and closing it fails as the reference
    # says; the one made again is closed with every handler removed.
    closes = named(run.events(), "close")
    assert len(closes) == 1 and closes[0]["handlers_left"] == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: the web view's browser process ended; starting it again: " + PORTAL]


DROPPED_KEYLESS = ("korvane [warning]: command bridge: dropped a malformed request from a page")
DROPPED_FORGED = ("korvane [warning]: command bridge: dropped a request from a page that does "
                  "not carry the current request key")
MIB = 1024 * 1024
CONTEXT_IMAGE, CONTEXT_XHR = 3, 7


def answers_of(events):
    """The answers the program posted, by request number: (frame or None, settled value)."""
    answers = {}
    for posted in named(events, "post_web_message"):
        envelope = json.loads(posted["json"])
        answers[envelope["id"]] = (posted.get("frame"), envelope["answer"])
    return answers


def test_the_key_is_looked_at_before_a_message_is_read(fake_runtime, page_driver):
    """Messages far larger than any request, with and without the key: the program takes the
    message as the text it is and looks at the key in its first characters before anything
    else. Without the key it is dropped unread; with it (from the bridge script, which refuses
    a request too long for it by itself), it is refused with the exact text; anything but a
    text is dropped; the page's next request is answered as usual."""
    forged = "0123456789abcdef" * 2
    driver = page_driver({"": SETTLE + """
const request = window.__korvaneRequest;
// Longer than the script sends: refused in the page, never posted.
settle("long", request("long", {pad: "x".repeat(2 * 1048576)}));
// Short enough for the script, which counts UTF-16 units, yet larger than the program reads.
settle("big", request("big", {pad: "\\u00e9".repeat(700 * 1024)}));
// Just within the limit: read and answered.
settle("fits", request("fits", {pad: "x".repeat(1048576 - 200)}));
settle("after", request("after"));
"""})
    run = fake_runtime(env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_REQUESTS": json.dumps([
            {"cmd": "keyless", "key": "none", "pad": 48 * MIB},
            {"cmd": "forged", "key": forged, "pad": 48 * MIB},
            {"raw": {"id": 4, "request": "{}"}},
            {"cmd": "keyless-small", "key": "none"},
        ])})
    events = run.wait_event("post_web_message", count=3)
    too_large = "Request refused: it is larger than 1024 KiB"
    assert answers_of(events) == {
        1: (None, {"ok": False, "error": too_large}),
        2: (None, {"ok": False, "error": "Command fits not found"}),
        3: (None, {"ok": False, "error": "Command after not found"}),
    }
    driver.wait_reports({"": 4})
    assert sorted(driver.of("", "report"), key=lambda r: r["name"]) == [
        {"name": "after", "error": "Command after not found"},
        {"name": "big", "error": too_large},
        {"name": "fits", "error": "Command fits not found"},
        {"name": "long", "error": too_large},
    ]
    assert len(named(run.events(), "page_post")) == 3
    # The program never asked for a message in its JSON form, which would copy it whole.
    assert not named(events, "message_as_json")
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        DROPPED_KEYLESS, DROPPED_FORGED, DROPPED_KEYLESS, DROPPED_KEYLESS]


def test_a_flood_of_bad_messages_costs_a_few_log_lines(fake_runtime, page_driver):
    """Hundreds of messages without the key from the top-level document and a frame: a few
    warning lines, then the rest only counted; the page's requests are still answered."""
    driver = page_driver({"": SETTLE + 'settle("after", window.__korvaneRequest("after"));'})
    run = fake_runtime(env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_REQUESTS": json.dumps([
            {"cmd": "noise", "key": "none", "repeat": 300},
            {"cmd": "noise", "key": "none", "repeat": 300, "frame": "child",
             "source": "https://other.example/frame"},
        ])})
    events = run.wait_event("post_web_message")
    assert answers_of(events) == {
        1: (None, {"ok": False, "error": "Command after not found"})}
    driver.wait_reports({"": 1})
    assert driver.of("", "report") == [{"name": "after", "error": "Command after not found"}]
    assert run.close_window() == 0
    lines = run.program.stderr().splitlines()
    # Five lines a burst; on a slow machine the flood may span more than one interval, which
    # then adds a count line and one more burst.
    assert lines[:5] == [DROPPED_KEYLESS] * 5, lines
    assert len(lines) <= 12, lines
    for line in lines[5:]:
        assert line == DROPPED_KEYLESS or line.endswith(" not shown"), line


def test_navigations_to_local_files_are_refused(fake_runtime):
    """The top-level document and its frames, at any depth, may go anywhere on the web, but
    never to a file on this computer, however the address is written."""
    asked = [
        ("file:///C:/Windows/win.ini", None, None),
        ("FILE:///etc/passwd", None, None),
        ("  file://server/share/x.html", None, None),
        ("file:///C:/Users/Public/a.html", "child", None),
        ("File:///etc/shadow", "child", None),
        ("file:///C:/Windows/system.ini", "nested", "child"),
        ("https://portal.korvane.example/next", None, None),
        ("https://other.example/inner", "child", None),
        ("http://korvane.localhost/", "nested", "child"),
    ]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_NAVIGATIONS": json.dumps([
        {"uri": uri, **({"frame": frame, "source": "https://other.example/"} if frame else {}),
         **({"parent": parent} if parent else {})}
        for uri, frame, parent in asked])})
    events = run.wait_event("page_navigation", count=len(asked))
    assert [(n["uri"], n["frame"], n["cancelled"]) for n in named(events, "page_navigation")] == [
        (uri, frame, uri.strip().lower().startswith("file:")) for uri, frame, _ in asked]
    assert run.close_window() == 0
    assert named(run.events(), "close")[0]["handlers_left"] == 0
    assert run.program.stderr() == ""


def test_other_origins_cannot_read_the_application_origin(fake_runtime):
    """Whatever a document of another origin uses to read the application origin (fetch and
    XMLHttpRequest, synchronous ones included, which name their origin; a script or image
    element, which may name only a Referer), it gets a refusal; navigations to it still show
    the built-in page, and its own pages still read it. A read that names nothing may be the
    origin's own page's, since the runtime may not show those headers: it is answered, and the
    runtime keeps the answer from other origins (test_app_origin.py). Many refusals cost a few
    log lines."""
    page = require(BUILD_DIR / "public" / "index.html").read_bytes()
    other = "https://elsewhere.example"
    asked = [
        ({"context": CONTEXT_FETCH, "origin": other}, 403),
        ({"context": CONTEXT_XHR, "origin": other}, 403),
        ({"context": CONTEXT_SCRIPT}, 200),
        ({"context": CONTEXT_SCRIPT, "referer": other + "/page"}, 403),
        ({"context": CONTEXT_IMAGE, "referer": other + "/page"}, 403),
        # A form sent from another site names its origin: no navigation of that kind.
        ({"context": CONTEXT_DOCUMENT, "origin": other}, 403),
        ({"context": CONTEXT_DOCUMENT}, 200),
        ({"context": CONTEXT_DOCUMENT, "referer": other + "/page"}, 200),
        ({"context": CONTEXT_SCRIPT, "referer": APP_ORIGIN + "/index.html"}, 200),
        ({"context": CONTEXT_XHR, "origin": APP_ORIGIN}, 200),
    ] + [({"context": CONTEXT_XHR, "origin": other}, 403)] * 12
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps([
        {"uri": APP_ORIGIN + "/index.html", **headers} for headers, _ in asked])})
    events = run.wait_event("resource", count=len(asked))
    answered = named(events, "resource")
    assert [r["status"] for r in answered] == [status for _, status in asked]
    assert all(not r["network"] for r in answered)
    assert all(r["body"] == "" for r in answered if r["status"] == 403)
    assert all(bytes.fromhex(r["body"]) == page for r in answered if r["status"] == 200)
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: application origin: refused a read from another origin"] * 5


# Interfaces of later runtimes that an older runtime lacks, and the documents whose requests
# are answered then ("" is the top-level document).
OLDER_RUNTIMES = [
    # Before 1.0.2365: no filter for every frame; before 1.0.3240, no frames inside frames;
    # no switch for keeping permission answers out of the profile or for dropped files.
    (["ICoreWebView2_22", "ICoreWebView2Frame7", "ICoreWebView2PermissionRequestedEventArgs3",
      "ICoreWebView2Controller4"], {"", "child"}),
    # Before 1.0.1108: frames report no messages.
    (["ICoreWebView2_22", "ICoreWebView2Frame2", "ICoreWebView2Frame7",
      "ICoreWebView2PermissionRequestedEventArgs3"], {""}),
    # Before 1.0.902: no frames and no downloads reported at all.
    (["ICoreWebView2_4", "ICoreWebView2_22"], {""}),
]


@pytest.mark.parametrize("without,answered", OLDER_RUNTIMES)
def test_an_older_runtime_gets_the_fallbacks(fake_runtime, page_driver, without, answered):
    """Every interface newer than the first is asked for when it is needed; a runtime without
    it still shows the page, serves the application origin through the plain filter, answers
    the frames it can hear, denies the permissions it must, and closes cleanly."""
    page = require(BUILD_DIR / "public" / "index.html").read_bytes()
    driver = page_driver({
        frame: SETTLE + f'settle("{frame}", window.__korvaneRequest("{frame or "top"}"));'
        for frame in ("", "child", "nested")})
    run = fake_runtime(env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_WITHOUT": json.dumps(without),
        "KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps([
            {"uri": APP_ORIGIN + "/", "context": CONTEXT_DOCUMENT}]),
        "KORVANE_FAKE_RUNTIME_PERMISSIONS": json.dumps([CAMERA, WINDOW_MANAGEMENT]),
        "KORVANE_FAKE_RUNTIME_FRAMES": json.dumps([
            {"name": "child", "source": "https://portal.korvane.example/f"},
            {"name": "nested", "parent": "child", "source": "https://portal.korvane.example/g"},
        ]),
    })
    events = run.wait_event("execute_script")
    # Every document's request reached the runtime, which hands each to the program at once.
    run.wait_event("page_post", count=3)
    events = run.wait_event("post_web_message", count=len(answered))
    # Every interface taken away was asked for, and found missing.
    assert {e["name"] for e in named(events, "hidden_interface")} == set(without)
    assert named(events, "resource_filter") == [{
        "event": "resource_filter", "uri": APP_ORIGIN + "/*", "context": CONTEXT_ALL,
        "every_frame": "ICoreWebView2_22" not in without}]
    resource = named(events, "resource")[0]
    assert (resource["status"], bytes.fromhex(resource["body"])) == (200, page)
    saves = "ICoreWebView2PermissionRequestedEventArgs3" in without
    assert [(p["kind"], p["state"], p["saves_in_profile"]) for p in named(events, "permission")] \
        == [(CAMERA, STATE_DEFAULT, saves), (WINDOW_MANAGEMENT, STATE_DENY, saves)]
    assert run.close_window() == 0
    events = run.events()
    assert {p.get("frame", "") for p in named(events, "post_web_message")} == answered
    driver.wait_reports({frame: 1 for frame in answered})
    assert {e["frame"] for e in driver.entries() if "report" in e} == answered
    assert not named(events, "unimplemented")
    assert named(events, "close")[0]["handlers_left"] == 0
    assert run.program.stderr() == ""


def main_window_notices(run):
    """The texts of the strips under the web view of the program's main window."""
    _, windows = run.program.wine.windows()
    mains = [w for w in windows if w["class"] == "KorVaneHostWindow"]
    return [c["text"] for c in mains[0]["children"]
            if c["class"].lower() == "static"] if mains else []


def test_a_page_loaded_again_says_so_for_a_while(fake_runtime):
    """After an automatic reload a short notice shows under the page, which gives up that strip
    of the window while it shows, and goes by itself after a few seconds."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [RENDER_PROCESS_EXITED]), "KORVANE_FAKE_RUNTIME_FAILING_LOADS": "1"})
    events = run.wait_event("navigate", count=2)
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL, PORTAL]
    # Each look at the window's strips starts the probe under Wine, so the runtime's log, read
    # for free, says when to look: the page gives up the strip when the notice shows, and gets
    # it back when the notice goes.
    full = named(events, "bounds")[0]["rect"]
    shrunk = wait_until(lambda: [b["rect"] for b in named(run.events(), "bounds")
                                 if b["rect"] != full], timeout=START_TIMEOUT,
                        message="the page kept the whole window")[0]
    assert shrunk[:3] == full[:3] and full[3] - 40 < shrunk[3] < full[3]
    notice = wait_until(lambda: main_window_notices(run), timeout=START_TIMEOUT,
                        message="no notice under the page")
    assert notice == ["The page stopped unexpectedly and was loaded again."]
    # Gone after about ten seconds, and the page has the whole window again.
    wait_until(lambda: named(run.events(), "bounds")[-1]["rect"] == full, timeout=START_TIMEOUT,
               message="the page did not get the whole window back")
    wait_until(lambda: not main_window_notices(run), timeout=START_TIMEOUT,
               message="the notice stayed")
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        f"korvane [warning]: the page stopped unexpectedly; loading it again: {PORTAL}"]


def test_try_again_gives_the_page_its_reloads_back(fake_runtime):
    """The user follows Try Again on the program's notice: the page loads, and when it fails
    again it is loaded again three more times before the notice comes back."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [RENDER_PROCESS_EXITED]), "KORVANE_FAKE_RUNTIME_FOLLOW_NOTICE": "1"})
    events = run.wait_event("navigate_to_string", count=3)
    assert [n["uri"] for n in named(events, "user_navigate")] == [PORTAL]
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL] * 7
    # The first document; the first load and three reloads, the notice; the user's load, three
    # reloads more, the notice again.
    order = [e["event"] for e in events
             if e["event"] in ("navigate", "navigate_to_string", "user_navigate")]
    assert order == (["navigate_to_string"] + ["navigate"] * 4
                     + ["navigate_to_string", "user_navigate"]
                     + ["navigate"] * 3 + ["navigate_to_string"])
    assert run.close_window() == 0


@pytest.mark.parametrize("env,made,pauses,error", [
    # The browser process ends under the web view made again too.
    ({"KORVANE_FAKE_RUNTIME_BROWSER_EXITS": "2"}, 2, [],
     "korvane [error]: the web view's browser process ended again; it is not started again: "
     + PORTAL),
    # The runtime cannot make the web view again: three attempts, a second and two seconds
    # apart.
    ({"KORVANE_FAKE_RUNTIME_FAIL": "later-controllers"}, 4, [1, 2],
     "korvane [error]: the web view could not be started again after its browser process "
     "ended: cannot create the web view: "),
])
def test_a_web_view_that_cannot_come_back_is_reported_to_the_user(fake_runtime, env, made,
                                                                  pauses, error):
    """The browser process ends and the web view is made once more; when that fails too, the
    program does not loop and does not stop as at start-up: it says so in a message box and
    stays until the user closes the window, which ends it with status 0."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [BROWSER_PROCESS_EXITED]), **env})
    _, main, dialog = run.program.wait_dialog()
    assert dialog["title"] == "KorVane"
    assert ("The web view stopped and could not be started again. Close KorVane and start it "
            "again.") in [c["text"] for c in dialog["children"]]
    run.program.dismiss_dialog(dialog)
    wait_until(lambda: not [w for w in run.program.wine.windows()[1]
                            if w["class"] == "#32770"],
               timeout=START_TIMEOUT, message="the message box stayed")
    assert run.close_window() == 0
    events = run.events()
    # Made at start and a bounded number of times after, never more.
    assert len(named(events, "environment")) == made
    assert len(named(events, "create_controller")) == made
    lines = run.program.stderr().splitlines()
    assert lines[0] == ("korvane [warning]: the web view's browser process ended; starting it "
                        "again: " + PORTAL)
    assert len(lines) == 2 + len(pauses) and lines[-1].startswith(error), lines
    for line, pause in zip(lines[1:-1], pauses):
        assert line.startswith("korvane [warning]: the web view could not be started again after "
                               "its browser process ended (cannot create the web view: "), line
        assert line.endswith(f"); trying again in {pause} s"), line
    assert not any(line.startswith("Failed to setup app") for line in lines)
