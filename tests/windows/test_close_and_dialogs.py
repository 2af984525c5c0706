"""Closing the window and the pages' script dialogs on Windows, under Wine with the stand-in
runtime. The runtime has no way to ask a page about closing; as Microsoft's reference describes
it, leaving the page (a navigation) runs its beforeunload handler first, and with the runtime's
own dialogs turned off the question comes to the program as ScriptDialogOpening of the
BEFOREUNLOAD kind, answered through a deferral. The stand-in behaves so: the page's question
decides whether the navigation starts at all."""
import json

import pytest

from test_webview2 import (FakeRuntimeRun, named, runtime_policy,  # noqa: F401 (fixtures)
                           wine)
from wine_session import START_TIMEOUT, start  # noqa: F401 (fixture)
from harness import wait_until  # noqa: E402 (found through wine_session's path)

# COREWEBVIEW2_SCRIPT_DIALOG_KIND values of the SDK.
ALERT, CONFIRM, PROMPT, BEFOREUNLOAD = 0, 1, 2, 3
SITE_SAYS = "portal.korvane.example says"


@pytest.fixture
def fake_runtime(start, tmp_path, runtime_policy):  # noqa: F811 (fixture)
    def run(env=None):
        return FakeRuntimeRun(start, tmp_path, env)
    return run


def main_window(run):
    """The X window of the program's main window."""
    display = run.program.wine.display
    return wait_until(lambda: (display.windows(name="^KorVane$") or [None])[0],
                      timeout=START_TIMEOUT, message="no main window")


def ask_to_close(run, how):
    """A close request for the main window: from the window manager (its close button), or
    Alt+F4 typed into the window."""
    display = run.program.wine.display
    window = main_window(run)
    if how == "window manager":
        display.run(["wmctrl", "-i", "-c", hex(window)])
    else:
        display.focus(window)
        display.run(["xdotool", "key", "alt+F4"])


def page_dialogs(run):
    """The page dialogs of the program that show now, as the window probe reports them."""
    _, windows = run.program.wine.windows()
    return [w for w in windows if w["class"] == "#32770" and w["title"].endswith(" says")]


def wait_page_dialog(run):
    def shown():
        if run.program.proc.poll() is not None:
            raise AssertionError(f"ended with {run.program.proc.returncode}: {run.events()}")
        dialogs = page_dialogs(run)
        return dialogs[0] if dialogs else None
    return wait_until(shown, timeout=START_TIMEOUT, interval=0.5, message="no page dialog")


def texts(dialog):
    return [c["text"] for c in dialog["children"]]


def press_in_dialog(run, keys):
    """Types `keys` into the page's dialog, as the user does."""
    display = run.program.wine.display
    window = wait_until(lambda: (display.windows(name=f"^{SITE_SAYS}$") or [None])[0],
                        timeout=START_TIMEOUT, message="no dialog window")
    display.focus(window)
    display.run(["xdotool", "key", *keys])


def wait_dialog_gone(run):
    wait_until(lambda: not page_dialogs(run), timeout=START_TIMEOUT, interval=0.5,
               message="the dialog stayed")


def answers(run, kind):
    return [(d["accepted"], d["deferred"]) for d in named(run.events(), "script_dialog")
            if d["kind"] == kind]


@pytest.mark.parametrize("how", ["window manager", "alt+F4"])
def test_closing_asks_a_page_with_unsaved_work_and_the_user_can_stay(fake_runtime, how):
    """The close request asks the page, whose question names its site and defaults to staying;
    the user stays and the window stays; the next close request asks again, the user leaves,
    and the program ends with 0."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_UNSAVED": "1"})
    run.wait_event("execute_script")
    ask_to_close(run, how)
    dialog = wait_page_dialog(run)
    assert dialog["title"] == SITE_SAYS
    assert {"Leave this page?", "Changes you made may not be saved.", "&Leave",
            "&Stay"} <= set(texts(dialog))
    # Return takes the default: stay.
    press_in_dialog(run, ["Return"])
    run.wait_event("stayed_on_page")
    wait_dialog_gone(run)
    assert answers(run, BEFOREUNLOAD) == [(False, True)]
    assert run.program.proc.poll() is None

    ask_to_close(run, how)
    run.wait_event("script_dialog_opening", count=2)
    wait_page_dialog(run)
    press_in_dialog(run, ["alt+l"])
    assert run.program.wait_exit() == 0
    events = run.events()
    assert answers(run, BEFOREUNLOAD) == [(False, True), (True, True)]
    # The page was let go and the window closed before the empty page it was left for loaded.
    assert [n["uri"] for n in named(events, "navigation_cancelled")] == ["about:blank"]
    assert len(named(events, "close")) == 1
    assert named(events, "close")[0]["handlers_left"] == 0
    assert run.program.stderr() == ""


@pytest.mark.parametrize("unsaved,second_request", [
    # A page with nothing unsaved lets itself be left at once.
    ("", False),
    # A second close request while the page's question is up closes the window.
    ("1", True),
    # A page whose handler never returns is given a few seconds.
    ("hang", False),
])
def test_a_page_cannot_keep_the_window_open(fake_runtime, unsaved, second_request):
    env = {"KORVANE_FAKE_RUNTIME_UNSAVED": unsaved} if unsaved else {}
    run = fake_runtime(env=env)
    run.wait_event("execute_script")
    ask_to_close(run, "window manager")
    if second_request:
        wait_page_dialog(run)
        ask_to_close(run, "window manager")
    assert run.program.wait_exit() == 0
    events = run.events()
    asked = [d for d in named(events, "script_dialog_opening") if d["kind"] == BEFOREUNLOAD]
    assert len(asked) == (1 if unsaved == "1" else 0)
    if unsaved == "hang":
        assert named(events, "beforeunload_hangs")
    else:
        # The page was asked by leaving it, either way.
        assert named(events, "navigation_cancelled") or asked
    # Unanswered, the question counts as staying; the window closed all the same.
    assert all(not accepted for accepted, _ in answers(run, BEFOREUNLOAD))
    assert len(named(events, "close")) == 1
    assert run.program.stderr() == ""


def test_one_dialog_at_a_time_and_closing_over_a_dialog_loop(fake_runtime):
    """Dialogs the page asks for while one is open are refused (answered as cancelled without
    showing); a page that asks again each time it is answered still lets the window close, at
    once and without asking the page, though it has unsaved work."""
    dialogs = [{"kind": ALERT, "message": "Line one\nline two", "again": True},
               {"kind": CONFIRM, "message": "Second"},
               {"kind": PROMPT, "message": "Third", "default": "x"}]
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_SCRIPT_DIALOGS": json.dumps(dialogs),
                            "KORVANE_FAKE_RUNTIME_UNSAVED": "1"})
    run.wait_event("script_dialog", count=2)
    dialog = wait_page_dialog(run)
    assert dialog["title"] == SITE_SAYS
    assert "Line one\r\nline two" in texts(dialog)
    assert [t for t in texts(dialog) if t in ("OK", "Cancel")] == ["OK"]
    assert answers(run, CONFIRM) == [(False, False)]
    assert answers(run, PROMPT) == [(False, False)]
    assert len(page_dialogs(run)) == 1
    # Answered, the alert comes again at once.
    press_in_dialog(run, ["Return"])
    run.wait_event("script_dialog_opening", count=4)
    wait_page_dialog(run)
    ask_to_close(run, "window manager")
    assert run.program.wait_exit() == 0
    events = run.events()
    assert answers(run, ALERT) == [(True, True), (False, True)]
    assert not [d for d in named(events, "script_dialog_opening") if d["kind"] == BEFOREUNLOAD]
    assert run.program.stderr() == ""


@pytest.mark.parametrize("dialog,keys,accepted,result", [
    ({"kind": PROMPT, "message": "Your name?", "default": "draft"}, ["Return"], True, "draft"),
    ({"kind": CONFIRM, "message": "Sure?"}, ["Escape"], False, ""),
])
def test_a_dialogs_answer_reaches_the_page(fake_runtime, dialog, keys, accepted, result):
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_SCRIPT_DIALOGS": json.dumps([dialog])})
    shown = wait_page_dialog(run)
    assert dialog["message"] in texts(shown)
    assert {"OK", "Cancel"} <= set(texts(shown))
    if dialog["kind"] == PROMPT:
        assert dialog["default"] in texts(shown)
    press_in_dialog(run, keys)
    events = run.wait_event("script_dialog")
    answer = named(events, "script_dialog")[0]
    assert (answer["accepted"], answer["deferred"]) == (accepted, True)
    assert answer["result_text"] == result
    wait_dialog_gone(run)
    assert run.close_window() == 0


def test_a_logout_ends_the_program_without_asking_the_page(fake_runtime):
    """The end of the session (a logout, a shutdown) is no close request: the program ends
    without asking the page, though it has unsaved work (a close request would ask it, as the
    tests above show)."""
    run = fake_runtime(env={"KORVANE_FAKE_RUNTIME_UNSAVED": "1"})
    run.wait_event("execute_script")
    ended = run.program.wine.run(["wineboot", "--end-session"], timeout=START_TIMEOUT)
    assert ended.returncode == 0, ended.stderr.decode(errors="replace")
    run.program.wait_exit()
    assert not named(run.events(), "script_dialog_opening")
