"""How the Windows program brings its web view back when the runtime's processes fail, against the
stand-in runtime behaving as the reference documents the real one: a page's process that stops
responding is reported again and again and takes no navigation; a frame's process that ends
leaves an error page in that frame; after a browser process ended, or a controller was closed,
the old objects fail every call but IUnknown's; and making the web view again right after its
browser process ended may fail once."""
import json

import pytest

from test_webview2 import (PORTAL, fake_runtime, named, program_pages,  # noqa: F401 (fixtures)
                           runtime_policy, wine)
from wine_session import start  # noqa: F401 (fixture)

# COREWEBVIEW2_PROCESS_FAILED_KIND values of the SDK.
BROWSER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE, FRAME_RENDER_PROCESS_EXITED = 0, 2, 3
# The slot of Close in ICoreWebView2Controller's table.
CONTROLLER_CLOSE_SLOT = 24
RESTART_WARNING = ("korvane [warning]: the web view's browser process ended; starting it again: "
                   + PORTAL)


def dialogs(run):
    return [w for w in run.program.wine.windows()[1] if w["class"] == "#32770"]


def test_a_page_that_stops_responding_is_shown_again_in_a_new_web_view(fake_runtime):
    """The page's process stops responding after the first load and the runtime keeps saying
    so. On the second report in a row the program closes the controller and makes a new one in
    the same environment, with the page scripts in place, on the same page; the hung view is
    asked for nothing more, and its reports end with it."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_HANGS": "1"})
    events = run.wait_event("navigate", count=2)
    assert len(named(events, "environment")) == 1
    assert len(named(events, "create_controller")) == 2
    navigations = named(events, "navigate")
    assert [(n["uri"], n["view"]) for n in navigations] == [(PORTAL, 1), (PORTAL, 2)]
    assert navigations[1]["scripts_added"] == navigations[0]["scripts_added"] > 0
    assert not named(events, "navigation_ignored")
    # Closed after its second report, and not called again.
    first_close = events.index(named(events, "close")[0])
    assert [e["kind"] for e in events[:first_close] if e["event"] == "process_failed"] == [
        RENDER_PROCESS_UNRESPONSIVE] * 2
    assert named(events, "close")[0]["handlers_left"] == 0
    assert run.close_window() == 0
    events = run.events()
    assert not named(events, "dead_call")
    assert len(named(events, "process_failed")) == 2
    assert [c["handlers_left"] for c in named(events, "close")] == [0, 0]
    assert run.program.stderr().splitlines() == [
        f"korvane [warning]: the page stopped responding; loading it again: {PORTAL}"]


def test_a_page_that_hangs_in_every_new_web_view_gets_the_notice_in_one_that_answers(
        fake_runtime):
    """A page that hangs again in every new web view is shown three more times within the
    minute; then the program's notice with the Try Again link shows, in a new web view too,
    since the hung one would not show it."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_HANGS": "99"})
    # The first document of the start-up comes first, the notice after the reloads.
    events = run.wait_event("navigate_to_string", count=2)
    assert [(n["uri"], n["view"]) for n in named(events, "navigate")] == [
        (PORTAL, view) for view in (1, 2, 3, 4)]
    notice = program_pages(events)
    assert [n["view"] for n in notice] == [5]
    assert ("The page stopped responding several times in a row and was not loaded again."
            in notice[0]["html"])
    assert f'<a href="{PORTAL}">Try Again</a>' in notice[0]["html"]
    assert len(named(events, "environment")) == 1
    assert not named(events, "navigation_ignored")
    assert run.close_window() == 0
    assert not named(run.events(), "dead_call")
    assert run.program.stderr().splitlines() == [
        f"korvane [warning]: the page stopped responding; loading it again: {PORTAL}"] * 3 + [
        "korvane [warning]: the page stopped responding again; it is not loaded again "
        f"automatically: {PORTAL}"]


def test_a_frame_whose_process_ended_has_its_page_loaded_again_within_the_budget(fake_runtime):
    """A frame's process ends after every load and leaves an error page in that frame: the
    page is loaded afresh in the same web view, three times within the minute, then the
    program's notice shows."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [FRAME_RENDER_PROCESS_EXITED])})
    events = run.wait_event("navigate_to_string", count=2)
    assert [(n["uri"], n["view"]) for n in named(events, "navigate")] == [(PORTAL, 1)] * 4
    assert len(named(events, "create_controller")) == 1
    assert ("The page stopped unexpectedly several times in a row and was not loaded again."
            in program_pages(events)[0]["html"])
    assert run.close_window() == 0
    assert run.program.stderr().splitlines() == [
        f"korvane [warning]: the page stopped unexpectedly; loading it again: {PORTAL}"] * 3 + [
        "korvane [warning]: the page stopped unexpectedly again; it is not loaded again "
        f"automatically: {PORTAL}"]


def test_after_the_browser_process_ended_the_dead_objects_are_only_let_go_of(fake_runtime):
    """Every object of the ended browser process fails its calls: the program asks nothing of
    them but to let go (no address, no load, no controller from the dead environment), and
    makes a new environment and controller on the page that was shown."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [BROWSER_PROCESS_EXITED])})
    events = run.wait_event("navigate", count=2)
    assert named(events, "browser_exited")[0]["objects"] >= 3
    assert [(n["uri"], n["view"]) for n in named(events, "navigate")] == [(PORTAL, 1), (PORTAL, 2)]
    # Whatever was called on the dead objects was letting them go, before the new ones were
    # asked for: the handlers' removal and the controller's Close.
    positions = [i for i, e in enumerate(events) if e["event"] == "dead_call"]
    dead = [events[i] for i in positions]
    second_environment = [i for i, e in enumerate(events) if e["event"] == "environment"][1]
    assert positions and all(i < second_environment for i in positions)
    assert {d["object"] for d in dead} == {"webview", "controller"}
    assert [d["slot"] for d in dead if d["object"] == "controller"] == [CONTROLLER_CLOSE_SLOT]
    assert run.close_window() == 0
    events = run.events()
    assert named(events, "dead_call") == dead
    assert run.program.stderr().splitlines() == [RESTART_WARNING]


@pytest.mark.parametrize("what,failure", [
    # Microsoft's loader hands the runtime's refusal on as a runtime it could not find.
    ("environment", "could not find the WebView2 Runtime"),
    ("controller", "cannot create the web view: "),
])
def test_a_first_failed_restart_is_tried_again(fake_runtime, what, failure):
    """The first environment, or the first controller, asked for right after the browser
    process ended cannot be made: the program tries again a moment later, with a new
    environment, and the page comes back without a message box."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_PROCESS_FAILED": json.dumps(
        [BROWSER_PROCESS_EXITED]), "KORVANE_FAKE_RUNTIME_FAIL_AFTER_EXIT": what})
    events = run.wait_event("navigate", count=2)
    assert [e["what"] for e in named(events, "creation_failed")] == [what]
    assert len(named(events, "environment")) == 3
    assert len(named(events, "create_controller")) == (2 if what == "environment" else 3)
    last = named(events, "navigate")[-1]
    assert last["uri"] == PORTAL and last["scripts_added"] > 0
    assert not dialogs(run)
    assert run.close_window() == 0
    lines = run.program.stderr().splitlines()
    assert len(lines) == 2 and lines[0] == RESTART_WARNING, lines
    assert lines[1].startswith(
        "korvane [warning]: the web view could not be started again after its browser process "
        "ended (" + failure), lines
    assert lines[1].endswith("); trying again in 1 s"), lines
