"""The command bridge of the Windows program end to end, with its page scripts run by a real
JavaScript engine: the stand-in runtime hands every document it loads, with the scripts the
program gave it through AddScriptToExecuteOnDocumentCreated, to the page driver
(tests/windows/page_driver.mjs), which runs them in Node.js with a stand-in for
`window.chrome.webview`. What a document posts reaches the program as that document's
WebMessageReceived; what the program posts goes back to that document's listeners, whose answers
settle the promises of `window.__korvaneRequest`."""
import hashlib
import json

from windows_build import HOST_TESTS, require
from wine_session import START_TIMEOUT, start, windows_path  # noqa: F401 (fixture)
from page_driver import SETTLE, page_driver  # noqa: F401 (fixture)
from test_webview2 import named, runtime_policy, wine  # noqa: F401 (fixtures)
from test_webview2 import FakeRuntimeRun


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def test_the_pages_requests_are_answered_through_the_program(start, tmp_path, runtime_policy,
                                                             page_driver):
    """The top-level document, a child frame and a frame inside it, each running the scripts the
    program installed, ask the program through `window.__korvaneRequest`: every promise settles
    with the program's exact refusal; every document hears the answers to its own requests
    only, though each numbers its requests from 1; messages no request asked for change
    nothing; no message is dropped."""
    driver = page_driver({
        "": SETTLE + """
const request = window.__korvaneRequest;
settle("open", request("plugin:shell|open", {path: "https://example.com/"}));
// Messages that answer no request of this document, while its requests wait.
for (const stray of [null, "text", 7, [], {}, {id: "1", answer: {ok: true, value: "stray"}},
                     {id: 99, answer: {ok: true, value: "stray"}}, {id: 1.5}]) {
  deliver(stray);
}
settle("unknown", request("frobnicate", {x: [1, "\\u00e9"]}));
""",
        "child": SETTLE + 'settle("child", window.__korvaneRequest("child-command"));',
        "nested": SETTLE + """
settle("nested", window.__korvaneRequest("nested-command", {deep: {a: [1, 2]}}));
""",
    })
    run = FakeRuntimeRun(start, tmp_path, env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_FRAMES": json.dumps([
            {"name": "child", "source": "https://portal.korvane.example/frame"},
            {"name": "nested", "parent": "child", "source": "https://other.example/inner"},
        ])})
    entries = driver.wait_reports({"": 2, "child": 1, "nested": 1})
    assert sorted(driver.of("", "report"), key=lambda r: r["name"]) == [
        {"name": "open", "error": "Command plugin:shell|open not allowed by ACL"},
        {"name": "unknown", "error": "Command frobnicate not found"},
    ]
    assert driver.of("child", "report") == [
        {"name": "child", "error": "Command child-command not found"}]
    assert driver.of("nested", "report") == [
        {"name": "nested", "error": "Command nested-command not found"}]
    # What each document heard from the program: the answers to its own requests, each once.
    assert sorted(driver.of("", "received"), key=lambda m: m["id"]) == [
        {"id": 1, "answer": {"ok": False,
                             "error": "Command plugin:shell|open not allowed by ACL"}},
        {"id": 2, "answer": {"ok": False, "error": "Command frobnicate not found"}},
    ]
    assert driver.of("child", "received") == [
        {"id": 1, "answer": {"ok": False, "error": "Command child-command not found"}}]
    assert driver.of("nested", "received") == [
        {"id": 1, "answer": {"ok": False, "error": "Command nested-command not found"}}]
    assert not [e for e in entries if "error" in e], entries

    # The scripts that ran are exactly the ones the program gave the runtime, in its order, in
    # every document.
    events = run.events()
    added = [sha(e["script"]) for e in named(events, "add_script")]
    assert added
    assert [[sha(s) for s in scripts] for scripts in
            (driver.of(frame, "scripts")[0] for frame in ("", "child", "nested"))] == [added] * 3
    assert run.close_window() == 0
    assert run.program.stderr() == ""


def test_an_answer_with_a_value_resolves_the_pages_promise(wine, runtime_policy, tmp_path,
                                                           page_driver):
    """The program refuses every command a page may send, so the Windows shell's own tests
    (win32-host-tests.exe) answer one with a value: the same bridge script, installed the same
    way, resolves the page's promise with exactly that value (text beyond ASCII, nested values,
    the document's address as the script and the runtime report it) and rejects the other's
    with the refusal text."""
    value = {"text": "\u00e9 \u2713 \U0001f600", "list": [1, None, True, 2.5],
             "nested": {"a": {"b": ""}}}
    driver = page_driver({"": SETTLE + f"""
settle("echo", window.__korvaneRequest("echo", {json.dumps(value)}));
settle("refuse", window.__korvaneRequest("refuse"));
"""})
    result = wine.run([str(require(HOST_TESTS)),
                       "--gtest_filter=WebView2Test.BridgeScriptCarriesThePagesRequests*"],
                      timeout=START_TIMEOUT, env={
                          "KORVANE_FAKE_RUNTIME_LOG": windows_path(tmp_path / "runtime.log"),
                          "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port)})
    output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    assert result.returncode == 0, output
    assert "[  PASSED  ] 1 test" in output, output
    entries = driver.wait_reports({"": 2})
    page = "https://portal.test/page?x=1"
    assert sorted(driver.of("", "report"), key=lambda r: r["name"]) == [
        {"name": "echo", "value": {"args": value, "url": page, "sender": page}},
        {"name": "refuse", "error": "No command refuse"},
    ]
    assert not [e for e in entries if "error" in e], entries
