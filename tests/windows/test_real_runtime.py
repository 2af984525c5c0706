"""The Windows program with a runtime installed as on a real machine, and its trace.

The stand-in runtime (tests/windows/fake_runtime) is registered the way the evergreen installer
registers the WebView2 Runtime, per machine or per user: its files in a version folder under
the installer's own folder (`...\\EdgeWebView\\Application\\<version>\\EBWebView\\x64\\
EmbeddedBrowserWebView.dll`), the EdgeUpdate client key with the version (`pv`), its name and
location, and the client state key whose `EBWebView` value names the version folder, which is
what Microsoft's loader reads. No BrowserExecutableFolder policy is set: the real loader finds
the stand-in through its ordinary search.

The same prefix checks the trace a real machine is asked for (KORVANE_WEBVIEW2_TRACE): written
while the stand-in logs the same steps, it matches the stand-in's log, and
scripts/compare-webview2-trace.py reports each difference of a doctored copy."""
import json
import re
import shutil
import subprocess
import sys

import pytest

from windows_build import BUILD_DIR, SOURCE_DIR, require
from wine_session import (START_TIMEOUT, Program, start,  # noqa: F401 (fixture)
                          windows_path, wine)
from harness import wait_until  # noqa: E402 (found through wine_session's path)

sys.path.insert(0, str(SOURCE_DIR / "tests" / "windows"))
from test_wine import check_missing_runtime_start  # noqa: E402
from page_driver import SETTLE, PageDriver  # noqa: E402

FAKE_RUNTIME_DLL = BUILD_DIR / "fake-runtime" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"
# The version the stand-in's version record carries (tests/windows/CMakeLists.txt).
CURRENT = "143.0.3650.80"
RUNTIME = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
PER_MACHINE = {
    "clients": r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients" + "\\" + RUNTIME,
    "state": r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\ClientState" + "\\" + RUNTIME,
    "folder": r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application",
}
PER_USER = {
    "clients": r"HKCU\Software\Microsoft\EdgeUpdate\Clients" + "\\" + RUNTIME,
    "state": r"HKCU\Software\Microsoft\EdgeUpdate\ClientState" + "\\" + RUNTIME,
    "folder": r"%LOCALAPPDATA%\Microsoft\EdgeWebView\Application",
}
POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2"
COMPARE = SOURCE_DIR / "scripts" / "compare-webview2-trace.py"
PORTAL = "https://portal.korvane.example/Identity/Account/Login"


def unix_path(wine, path):
    """Where a path on drive C: of the prefix lies on this machine; never outside the prefix."""
    drive, _, rest = path.partition(":\\")
    assert drive.upper() == "C" and rest, path
    local = (wine.prefix / "drive_c").joinpath(*rest.split("\\")).resolve()
    assert local.is_relative_to(wine.prefix.resolve()) and local != wine.prefix.resolve(), local
    return local


def expand(wine, text):
    """`text` with the prefix's environment variables in it replaced."""
    # Wine quotes an argument with spaces on cmd's command line, and echo repeats the quotes.
    expanded = wine.run(["cmd", "/c", "echo", text]).stdout.decode().strip().strip('"')
    assert expanded and "%" not in expanded, (text, expanded)
    return expanded


def install_runtime(wine, where, version=CURRENT):
    """Installs the stand-in as the evergreen runtime of `version`, per machine or per user, as
    the installer does; returns what `uninstall_runtime` needs to remove it."""
    folder = expand(wine, where["folder"]) + "\\" + version
    target = unix_path(wine, folder + r"\EBWebView\x64")
    target.mkdir(parents=True, exist_ok=True)
    shutil.copy2(require(FAKE_RUNTIME_DLL), target)
    for key, name, value in [
            (where["clients"], "pv", version),
            (where["clients"], "name", "Microsoft Edge WebView2 Runtime"),
            (where["clients"], "location", expand(wine, where["folder"])),
            (where["state"], "EBWebView", folder)]:
        added = wine.run(["reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"])
        assert added.returncode == 0, added.stderr.decode(errors="replace")
    return where, unix_path(wine, folder)


def uninstall_runtime(wine, installed):
    where, folder = installed
    wine.run(["reg", "delete", where["clients"], "/f"])
    wine.run(["reg", "delete", where["state"], "/f"])
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def install(wine):
    """Installs the stand-in per machine or per user; removes every installation afterwards."""
    installed = []
    yield lambda where, version=CURRENT: installed.append(install_runtime(wine, where, version))
    for each in installed:
        uninstall_runtime(wine, each)


def read_log(path):
    if not path.exists():
        return []
    events = []
    for line in path.read_text(encoding="utf-8").splitlines():
        try:
            events.append(json.loads(line))
        except json.JSONDecodeError:
            break
    return events


def named(events, name):
    return [e for e in events if e["event"] == name]


class Run:
    """One start of the program with the stand-in's log, and the trace when asked for."""

    def __init__(self, start, tmp_path, env=None, trace=False):
        self.log = tmp_path / "runtime.log"
        self.trace = tmp_path / "trace.jsonl"
        self.program = start(env={"KORVANE_FAKE_RUNTIME_LOG": windows_path(self.log),
                                  **({"KORVANE_WEBVIEW2_TRACE": windows_path(self.trace)}
                                     if trace else {}),
                                  **(env or {})})

    def wait_event(self, name, count=1):
        def logged():
            if self.program.proc.poll() is not None:
                raise AssertionError(f"ended with {self.program.proc.returncode}: "
                                     f"{self.program.stderr()}\n{read_log(self.log)}")
            events = read_log(self.log)
            return events if len(named(events, name)) >= count else None
        return wait_until(logged, timeout=START_TIMEOUT, interval=0.25,
                          message=f"the runtime was never asked for {name}")

    def close_window(self):
        self.program.wine.display.run(["wmctrl", "-c", "KorVane"])
        return self.program.wait_exit()


def no_policy(wine):
    """Whether no WebView2 policy at all is set in the prefix, so the loader searches on its own."""
    return wine.run(["reg", "query", POLICY]).returncode != 0


@pytest.mark.parametrize("where", [PER_MACHINE, PER_USER], ids=["per-machine", "per-user"])
def test_the_loader_finds_an_installed_runtime(wine, start, install, tmp_path, where):
    """Registered per machine or per user, with no policy pointing at it, the runtime is found by
    the loader's own search, started as an installed (evergreen) runtime, and shows the page."""
    assert no_policy(wine)
    install(where)
    run = Run(start, tmp_path)
    events = run.wait_event("execute_script")
    environment = named(events, "environment")
    assert len(environment) == 1
    # 0: an installed runtime, where the policy's fixed-version folder gives 1.
    assert environment[0]["runtime_type"] == 0
    assert [n["uri"] for n in named(events, "navigate")] == [PORTAL]
    assert run.close_window() == 0
    assert run.program.stderr() == ""


# Older than the oldest runtime the SDK's loader accepts (86.0.616.0, the first release of the
# runtime): the program asks for every newer interface at run time, so the loader's limit is the
# program's.
OLD = "85.0.564.70"


def test_a_runtime_older_than_the_program_needs_is_missing(wine, start, install, tmp_path):
    """A runtime installed in a version older than the program can use counts as none: the
    program says so in its dialog and stops with status 101; the same stand-in installed in a
    version it can use starts (the positive control)."""
    assert no_policy(wine)
    install(PER_MACHINE, version=OLD)
    check_missing_runtime_start(start())
    install(PER_USER, version=CURRENT)
    run = Run(start, tmp_path)
    assert named(run.wait_event("execute_script"), "environment")[0]["runtime_type"] == 0
    assert run.close_window() == 0


# COREWEBVIEW2_PERMISSION_KIND values of the SDK: the camera (left to the runtime's question)
# and window management (denied).
CAMERA, WINDOW_MANAGEMENT = 2, 12
RENDER_PROCESS_EXITED = 1
CONTEXT_DOCUMENT, CONTEXT_SCRIPT = 1, 6
# The steps the traced run takes, as the stand-in plays them: requests over the bridge from the
# page and from a frame (their documents run by the page driver with the program's own bridge
# script), permission questions, a new window, reads of the application origin and of the
# portal, a download, and a page whose process ends once.
PAGES = {
    "": SETTLE + """
settle("open", window.__korvaneRequest("plugin:shell|open", {path: "https://example.com/"}));
""",
    "child": SETTLE + 'settle("frobnicate", window.__korvaneRequest("frobnicate"));',
}
STEPS = {
    "KORVANE_FAKE_RUNTIME_FRAMES": json.dumps([
        {"name": "child", "source": "https://other.example/frame"}]),
    "KORVANE_FAKE_RUNTIME_PERMISSIONS": json.dumps([CAMERA, WINDOW_MANAGEMENT]),
    "KORVANE_FAKE_RUNTIME_NEW_WINDOW": "https://example.com/popup",
    "KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps([
        {"uri": "http://korvane.localhost/", "context": CONTEXT_DOCUMENT},
        {"uri": "https://portal.korvane.example/app.js", "context": CONTEXT_SCRIPT},
    ]),
    "KORVANE_FAKE_RUNTIME_DOWNLOADS": json.dumps(["..\\report.pdf"]),
    "KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps([RENDER_PROCESS_EXITED]),
    "KORVANE_FAKE_RUNTIME_FAILING_LOADS": "1",
}


@pytest.fixture(scope="module")
def traced_run(wine, tmp_path_factory):
    """One run of the steps with the trace on, the stand-in found by the loader's own search:
    (the trace's path, the stand-in's log's path, the program's error output)."""
    installed = install_runtime(wine, PER_MACHINE)
    driver = PageDriver(tmp_path_factory.mktemp("pages"), PAGES)
    started = []

    def start_program(env=None):
        program = Program(wine, env=env)
        started.append(program)
        return program

    try:
        run = Run(start_program, tmp_path_factory.mktemp("traced"),
                  env={**STEPS, "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port)}, trace=True)
        run.wait_event("post_web_message", count=2)
        run.wait_event("navigate", count=2)
        # Both requests came from the program's bridge script and were answered.
        driver.wait_reports({"": 1, "child": 1})
        assert driver.of("", "report") == [
            {"name": "open", "error": "Command plugin:shell|open not allowed by ACL"}]
        assert driver.of("child", "report") == [
            {"name": "frobnicate", "error": "Command frobnicate not found"}]
        assert run.close_window() == 0
        yield run.trace, run.log, run.program.stderr()
    finally:
        for program in started:
            program.kill()
        driver.stop()
        uninstall_runtime(wine, installed)


def compare(trace, reference):
    return subprocess.run(["/usr/bin/python3", str(COMPARE), str(trace), str(reference)],
                          capture_output=True, text=True, timeout=60)


def test_the_trace_matches_the_stand_ins_log(traced_run):
    """The trace the program writes for the steps is what the stand-in logged of them: the same
    calls and events in the same order with the same arguments, and no request key."""
    trace, log, stderr = traced_run
    # The program's own warnings (the reload, the download's name); nothing about the trace.
    assert stderr and all(line.startswith("korvane [warning]: ") and "trace" not in line
                          for line in stderr.splitlines()), stderr
    compared = compare(trace, log)
    assert compared.returncode == 0, compared.stdout + compared.stderr
    assert compared.stdout.startswith("no differences"), compared.stdout
    events = read_log(trace)
    # Every kind of step is in it, calls and events alike.
    assert {"environment", "create_controller", "setting", "add_handler", "add_script",
            "navigate", "execute_script", "bounds", "focus", "process_failed", "permission",
            "new_window", "resource", "download", "post_web_message", "remove_handler",
            "close"} <= {e["event"] for e in events}
    # The answer to the frame went to that frame.
    assert [p.get("frame") for p in named(events, "post_web_message")] == [None, "child"]
    # The page's request carried the bridge's key; the trace never shows it.
    posted = json.loads(named(read_log(log), "page_post")[0]["json"])
    key = json.loads(posted.split("\n", 1)[1])["key"]
    assert len(key) == 32 and key in log.read_text(encoding="utf-8")
    assert key not in trace.read_text(encoding="utf-8")
    assert "<redacted>" in trace.read_text(encoding="utf-8")


def doctored(lines, how):
    """`lines` of a trace changed as `how` says."""
    events = [json.loads(line) for line in lines]
    index = {e["event"]: i for i, e in reversed(list(enumerate(events)))}
    if how == "missing":
        del events[index["permission"]]
    elif how == "extra":
        events.insert(index["navigate"], {"event": "focus", "reason": 0})
    elif how == "order":
        # The page's request for a new window, moved after its download.
        moved = events.pop(index["new_window"])
        events.insert(index["download"], moved)
    elif how == "argument":
        events[index["navigate"]]["uri"] = "https://portal.korvane.example/elsewhere"
    return [json.dumps(e) for e in events]


@pytest.mark.parametrize("how,reported", [
    ("missing", r"^missing: reference line \d+ has no counterpart in the trace: "
                r'\{"event": "permission"'),
    ("extra", r'^extra: trace line \d+ has no counterpart in the reference: \{"event": "focus"'),
    ("order", r"^order: new_window is at trace line \d+"),
    ("argument", r"^argument: navigate \(trace line \d+, reference line \d+\): uri is "
                 r'"https://portal.korvane.example/elsewhere" in the trace, "' + PORTAL + '"'),
])
def test_the_comparison_reports_each_difference(traced_run, tmp_path, how, reported):
    """A trace changed in one way is reported with exactly that difference, and status 1."""
    trace, log, _ = traced_run
    changed = tmp_path / "changed.jsonl"
    changed.write_text("\n".join(doctored(trace.read_text(encoding="utf-8").splitlines(), how))
                       + "\n", encoding="utf-8")
    compared = compare(changed, log)
    assert compared.returncode == 1, compared.stdout + compared.stderr
    differences = compared.stdout.splitlines()[:-1]
    assert len(differences) == 1, compared.stdout
    assert re.match(reported, differences[0]), differences[0]
    assert compared.stdout.splitlines()[-1] == "1 difference(s)"
