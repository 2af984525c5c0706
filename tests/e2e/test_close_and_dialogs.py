"""Closing the window asks a page with unsaved work first, as a reload does, and the page's
script dialogs are dialogs of the window that name the site showing them. A page can never
keep the window open, and a stop signal ends the program at once."""

import os
import signal

import pytest

import harness

UNSAVED_FORM = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<textarea id="note" style="width:600px;height:200px"></textarea><script>
note.addEventListener('input', () => report({typed: note.value}));
note.addEventListener('focus', () => report({focused: true}));
addEventListener('beforeunload', (e) => {
  if (note.value) { e.preventDefault(); e.returnValue = ''; }
});
addEventListener('click', () => report({clicked: true}));
report({ready: true});
</script></body></html>"""


def site(portal):
    return f"127.0.0.1:{portal.port}"


def dialog_of(display, portal, timeout=20):
    """The dialog that names the test portal's site, once it is shown."""
    title = f"{site(portal)} says"
    return harness.wait_until(lambda: display.windows(name=title), timeout=timeout,
                              message=f"no dialog titled {title!r}")[0]


def transient_for(display, window):
    out = display.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"])
    return int(out.rsplit("#", 1)[1], 16) if "#" in out else None


def press_in(display, window, *keys):
    """Types `keys` into `window` with the real keyboard."""
    display.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
    display.run(["xdotool", "key", "--delay", "50", *keys])


def open_with_unsaved_work(launch, portal, text="half a sentence"):
    portal.add_page("/form", UNSAVED_FORM)
    app = launch(app_url=portal.url("/form"))
    app.wait_window()
    portal.wait_for_report("ready")
    app.click(300, 100)
    # On a busy machine letters typed at once can reach the page before the click has put the
    # field in focus: the typing waits until it has.
    portal.wait_for_report(lambda r: r.get("focused"))
    app.type(text)
    portal.wait_for_report(lambda r: r.get("typed") == text)
    return app


def test_closing_asks_the_page_the_user_can_stay_and_then_leave(launch, portal, display):
    app = open_with_unsaved_work(launch, portal)

    # The window manager's close (what the title bar's button does) asks first.
    display.run(["wmctrl", "-c", "KorVane"])
    question = dialog_of(display, portal)
    assert transient_for(display, question) == app.window
    assert "_NET_WM_STATE_MODAL" in display.run(["xprop", "-id", str(question),
                                                 "_NET_WM_STATE"])
    assert app.proc.poll() is None

    # Staying (the default, also Escape) keeps the window and the work in it.
    press_in(display, question, "Escape")
    harness.wait_until(lambda: not display.windows(name=f"{site(portal)} says"), timeout=10,
                       message="the question stayed")
    app.type("!")
    portal.wait_for_report(lambda r: r.get("typed") == "half a sentence!")
    assert app.proc.poll() is None

    # Alt+F4 asks again; leaving ends the program as closing always does.
    app.key("alt+F4")
    question = dialog_of(display, portal)
    press_in(display, question, "alt+l")
    assert app.wait_exit(timeout=20) == 0


def test_a_second_close_request_while_the_question_is_up_closes(launch, portal, display):
    app = open_with_unsaved_work(launch, portal)
    app.close()
    dialog_of(display, portal)
    app.close()
    assert app.wait_exit(timeout=20) == 0


# Pages that never say whether they may be left: one busy for ever, one that shows alert
# after alert.
NO_ANSWER_PAGES = {
    "busy": "addEventListener('click', () => { report({stuck: true}); for (;;) {} });",
    "alerts": "addEventListener('click', () => { report({stuck: true}); "
              "for (;;) alert('Once more'); });",
}


@pytest.mark.parametrize("kind", sorted(NO_ANSWER_PAGES))
def test_a_page_that_gives_no_answer_does_not_keep_the_window(launch, portal, display, kind):
    portal.add_page("/stuck", f"""<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
addEventListener('beforeunload', (e) => {{ e.preventDefault(); e.returnValue = ''; }});
{NO_ANSWER_PAGES[kind]}
report({{ready: true}});
</script></body></html>""")
    app = launch(app_url=portal.url("/stuck"))
    app.wait_window()
    portal.wait_for_report("ready")
    app.click(400, 300)
    portal.wait_for_report("stuck")
    if kind == "alerts":
        dialog_of(display, portal)
    app.close()
    assert app.wait_exit(timeout=30) == 0


def test_a_page_closing_itself_does_not_end_the_program(launch, portal, display):
    portal.add_page("/self-close", """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
addEventListener('click', () => { window.close(); setTimeout(() => report({after: true}), 500); });
report({ready: true});
</script></body></html>""")
    app = launch(app_url=portal.url("/self-close"))
    app.wait_window()
    portal.wait_for_report("ready")
    app.click(400, 300)
    portal.wait_for_report("after")
    assert app.proc.poll() is None and app.toplevels()
    # Positive control: the user's close does end it.
    app.close()
    assert app.wait_exit(timeout=20) == 0


def test_a_stop_signal_ends_at_once_despite_unsaved_work(launch, portal, display):
    app = open_with_unsaved_work(launch, portal)
    os.kill(app.pid, signal.SIGTERM)
    assert app.wait_exit(timeout=20) == 0
    assert not display.windows(name=f"{site(portal)} says")


SCRIPT_DIALOGS = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
addEventListener('click', () => {
  alert('Your timesheet was saved.');
  report({alert: true});
  report({prompt: prompt('Your name?', 'Ada')});
  report({confirm: confirm('Send it?')});
}, {once: true});
report({ready: true});
</script></body></html>"""


def test_script_dialogs_name_the_site_and_stay_with_the_window(launch, portal, display):
    portal.add_page("/dialogs/page", SCRIPT_DIALOGS)
    app = launch(app_url=portal.url("/dialogs/page"))
    app.wait_window()
    portal.wait_for_report("ready")
    app.click(400, 300)

    # The site as a browser names it, host and port only, never the path or the scheme.
    alert = dialog_of(display, portal)
    assert display.run(["xdotool", "getwindowname", str(alert)]).strip() == \
        f"{site(portal)} says"
    assert transient_for(display, alert) == app.window
    press_in(display, alert, "Return")
    portal.wait_for_report("alert")

    prompt = dialog_of(display, portal)
    press_in(display, prompt, "End", "space", "L", "Return")
    assert portal.wait_for_report("prompt")["prompt"] == "Ada L"

    confirm = dialog_of(display, portal)
    press_in(display, confirm, "Return")
    assert portal.wait_for_report("confirm")["confirm"] is True
