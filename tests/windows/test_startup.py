"""The Windows web view's first load under Wine, with the stand-in runtime (see test_webview2.py):
the start-up sequence the program shares with the Linux build (a first document of its own, the
start-up hook's scripts in it, then the start address unless a script sent the window
elsewhere), against a stand-in that raises its events later, through the message loop, as the
runtime does: navigations begin after Navigate has returned, a page's messages come before its
NavigationCompleted (the stand-in completes a navigation once the page driver has run what its
documents run at load), and a page script is in place only once its addition has completed."""
import json

import pytest

from page_driver import SETTLE, page_driver  # noqa: F401 (fixture)
from test_webview2 import (PORTAL, fake_runtime, index_of, named,  # noqa: F401 (fixtures)
                           runtime_policy, wine)
from wine_session import start  # noqa: F401 (fixture)

# The program's first document, as the stand-in logs it.
FIRST_DOCUMENT = '<!DOCTYPE html><meta charset="utf-8">'
STAGING = "https://staging.example/Identity/Account/Login?from=desktop"


def loads(events):
    """The top-level loads in the order they began: (how, address)."""
    return [("document", None) if e["event"] == "navigate_to_string" else (e["by"], e["uri"])
            for e in events if e["event"] in ("navigate", "navigate_to_string")]


@pytest.mark.parametrize("scripts,env,first_page", [
    # The hook's script sends the window to the address from the environment: that navigation
    # replaces the start address, which is never loaded besides.
    (None, {"KORVANE_APP_URL": STAGING}, ("script", STAGING)),
    # The script runs and no navigation begins (one that only moves to a fragment): the start
    # address is loaded when the watchdog runs out.
    ("stay", {}, ("program", PORTAL)),
    # The script fails in the first document: the start address is loaded at once.
    ("fail", {}, ("program", PORTAL)),
])
def test_the_startup_scripts_run_in_the_first_document_before_the_start_address(
        fake_runtime, scripts, env, first_page):
    if scripts:
        env = {**env, "KORVANE_FAKE_RUNTIME_SCRIPTS": scripts}
    run = fake_runtime(env=env)
    events = run.wait_event("navigate")
    # The first document comes first, once every page script is in place (the stand-in
    # completes their additions a few turns of the message loop late).
    first = named(events, "navigate_to_string")
    assert [d["html"] for d in first] == [FIRST_DOCUMENT]
    assert first[0]["scripts_in_place"] == first[0]["scripts_added"] == len(
        named(events, "add_script")) > 0
    # The hook's one script runs in it, then the first page loads, with its page scripts.
    executed = named(events, "execute_script")
    assert [(s["script"], s["source"]) for s in executed] == [
        ('window.location.replace("' + env.get("KORVANE_APP_URL", PORTAL) + '");',
         "about:blank")]
    assert (index_of(events, "navigate_to_string") < index_of(events, "execute_script")
            < index_of(events, "navigate"))
    assert named(events, "navigate")[0]["scripts_in_place"] == len(named(events, "add_script"))
    assert loads(events) == [("document", None), first_page]
    assert run.close_window() == 0
    # Once the first page is there, nothing else is loaded: not the start address after the
    # hook's own navigation, and not a second time after the watchdog.
    assert loads(run.events()) == [("document", None), first_page]
    assert run.program.stderr() == ""


def test_page_messages_before_the_page_has_loaded_are_answered(fake_runtime, page_driver):
    """The page and a child frame ask the program through `window.__korvaneRequest` while they
    load (at once, and from a settled promise), before NavigationCompleted, as pages do with the
    runtime: each request gets its answer then, not once the page has loaded."""
    driver = page_driver({
        "": SETTLE + """
settle("early", window.__korvaneRequest("early"));
Promise.resolve().then(() => settle("promised", window.__korvaneRequest("promised")));
""",
        "child": SETTLE + 'settle("early-frame", window.__korvaneRequest("early-frame"));',
    })
    run = fake_runtime(env={
        "KORVANE_FAKE_RUNTIME_PAGES": str(driver.port),
        "KORVANE_FAKE_RUNTIME_FRAMES": json.dumps([
            {"name": "child", "source": "https://portal.korvane.example/frame"}])})
    events = run.wait_event("navigation_completed", count=2)
    # The first page's navigation (the stand-in numbers the first document 1).
    navigate = index_of(events, "navigate")
    completed = next(i for i, e in enumerate(events)
                     if e["event"] == "navigation_completed" and e["id"] == 2)
    requests = [i for i, e in enumerate(events) if e["event"] == "page_post"]
    answers = [i for i, e in enumerate(events) if e["event"] == "post_web_message"]
    # Asked and answered while the page loads, not held until it has.
    assert len(requests) == 3 and len(answers) == 3, events
    assert all(navigate < i < completed for i in requests + answers), events
    answered = sorted(((p.get("frame"), json.loads(p["json"])) for p in
                       named(events, "post_web_message")),
                      key=lambda a: (a[0] or "", a[1]["id"]))
    assert answered == [
        (None, {"id": 1, "answer": {"ok": False, "error": "Command early not found"}}),
        (None, {"id": 2, "answer": {"ok": False, "error": "Command promised not found"}}),
        ("child", {"id": 1, "answer": {"ok": False, "error": "Command early-frame not found"}})]
    # The pages' promises settle with those answers.
    entries = driver.wait_reports({"": 2, "child": 1})
    assert sorted(driver.of("", "report"), key=lambda r: r["name"]) == [
        {"name": "early", "error": "Command early not found"},
        {"name": "promised", "error": "Command promised not found"}]
    assert driver.of("child", "report") == [
        {"name": "early-frame", "error": "Command early-frame not found"}]
    assert not [e for e in entries if "error" in e], entries
    assert run.close_window() == 0
