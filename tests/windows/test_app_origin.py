"""The application origin on Windows, with requests as the real runtime may show them: a
same-origin GET carries no Origin in any browser, and WebResourceRequested may leave out the
headers the runtime's network stack adds later (Origin and Referer among them); a WebSocket never
raises it at all."""
import json

from windows_build import BUILD_DIR, SOURCE_DIR, require
from wine_session import start  # noqa: F401 (fixture)
from test_webview2 import fake_runtime, runtime_policy, wine  # noqa: F401 (fixtures)
from test_webview2 import APP_ORIGIN, CONTEXT_DOCUMENT, CONTEXT_FETCH, CONTEXT_SCRIPT, named

CONTEXT_STYLESHEET, CONTEXT_IMAGE, CONTEXT_XHR, CONTEXT_WEBSOCKET = 2, 3, 7, 11
OTHER = "https://elsewhere.example"
SAME_ORIGIN_ONLY = "Cross-Origin-Resource-Policy: same-origin"


def test_reads_are_decided_without_the_headers_the_runtime_may_leave_out(fake_runtime):
    """The origin's own page reads it with neither Origin nor Referer shown, by every means it
    has, and gets the page; the answer carries the resource policy by which the runtime, which
    knows the asking document, keeps it from every other origin, and grants no cross-origin
    read. A read that does show another origin is refused as before, and navigations still show
    the built-in page."""
    page = require(BUILD_DIR / "public" / "index.html").read_bytes()
    asked = [
        ({"context": CONTEXT_FETCH}, 200),
        ({"context": CONTEXT_XHR}, 200),
        ({"context": CONTEXT_SCRIPT}, 200),
        ({"context": CONTEXT_IMAGE}, 200),
        ({"context": CONTEXT_STYLESHEET}, 200),
        ({"context": CONTEXT_SCRIPT, "referer": APP_ORIGIN + "/index.html"}, 200),
        ({"context": CONTEXT_DOCUMENT}, 200),
        ({"context": CONTEXT_FETCH, "origin": OTHER}, 403),
        ({"context": CONTEXT_IMAGE, "referer": OTHER + "/page"}, 403),
        ({"context": CONTEXT_DOCUMENT, "origin": OTHER}, 403),
    ]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps([
        {"uri": APP_ORIGIN + "/index.html", **headers} for headers, _ in asked])})
    events = run.wait_event("resource", count=len(asked))
    answered = named(events, "resource")
    assert [r["status"] for r in answered] == [status for _, status in asked]
    assert all(r["filtered"] and not r["network"] for r in answered)
    assert all(bytes.fromhex(r["body"]) == page for r in answered if r["status"] == 200)
    for resource in answered:
        headers = resource["headers"].split("\r\n")
        assert SAME_ORIGIN_ONLY in headers, resource
        assert not [h for h in headers if h.lower().startswith("access-control-")], resource
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        "korvane [warning]: application origin: refused a read from another origin"] * 3


def test_a_websocket_to_the_application_origin_never_reaches_the_program(fake_runtime):
    """The runtime raises no WebResourceRequested for a WebSocket, whatever the filters: a page's
    WebSocket to the application origin's host goes past the program to the network, as the
    README says; a plain read of the same address in the same run is answered (the positive
    control)."""
    asked = [
        {"uri": "ws://korvane.localhost/socket", "context": CONTEXT_WEBSOCKET},
        {"uri": APP_ORIGIN + "/socket", "context": CONTEXT_WEBSOCKET},
        {"uri": APP_ORIGIN + "/socket", "context": CONTEXT_FETCH},
    ]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_RESOURCES": json.dumps(asked)})
    events = run.wait_event("resource", count=len(asked))
    assert [(r["filtered"], r["network"]) for r in named(events, "resource")] == [
        (False, True), (False, True), (True, False)]
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    assert "A WebSocket never reaches the program" in readme
    assert run.close_window() == 0
