"""A permission question is not answered by input meant for the page: keys typed into a sign-in
form, Tab then Enter or Space, or the second click of a double-click that asked it. Its Allow
does nothing for a moment after it shows and keyboard focus never lands on it; a user's click on
Allow a moment later allows (the positive control)."""

import pytest

import harness

QUESTION_TITLE = "Allow access?"
# The program's debug line for the end of a question's inert moment.
TAKES_ANSWERS = "the permission question takes answers"

# A sign-in form that asks for the location at its first key or click; each load reports what
# it got and loads again, so that every case meets a fresh question.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh">
<input id="name" autofocus><input id="password" type="password">
<script>
const load = Number(sessionStorage.getItem('load') || 0) + 1;
sessionStorage.setItem('load', load);
let asked = false;
function ask() {
  if (asked) return;
  asked = true;
  navigator.geolocation.getCurrentPosition(
      () => done('allowed'),
      (error) => done(error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed'),
      {timeout: 5000});
}
function done(answer) {
  report({kind: 'answer', load, answer});
  setTimeout(() => location.reload(), 300);
}
addEventListener('keydown', ask);
addEventListener('mousedown', ask);
report({kind: 'ready', load});
</script></body></html>"""

# The first key asks; the rest reach the question the moment it shows, as they do when the user
# goes on typing.
SEQUENCES = {
    "tab then enter": ["Tab", "Return"],
    "tab then space": ["Tab", "space"],
    "name, tab, password, enter": ["a", "m", "e", "Tab", "s", "e", "c", "r", "e", "t", "Return"],
}


def ready(portal, load):
    portal.wait_for_report(lambda r: r.get("kind") == "ready" and r.get("load") == load,
                           timeout=30)


def takes_answers(app, before):
    """Waits until the question asked after the log held `before` such lines takes answers: the
    input sent to it so far has reached it, as each key or click holds it inert again."""
    app.wait_for_log(TAKES_ANSWERS, count=before + 1)


def outcome(app, portal, display, load, before):
    """What the page got at `load`; an open question is closed first, which refuses. `before` is
    how many questions had taken answers before this one was asked."""
    # The input meant for the page has been handled once the question takes answers, or when
    # that input closed it.
    harness.wait_until(lambda: app.log_count(TAKES_ANSWERS) > before or
                       not display.windows(name=QUESTION_TITLE), timeout=30,
                       message="the question neither took answers nor closed")
    for window in display.windows(name=QUESTION_TITLE):
        display.focus(window)
        display.run(["xdotool", "key", "Escape"])
    report = portal.wait_for_report(
        lambda r: r.get("kind") == "answer" and r.get("load") == load, timeout=30)
    return report["answer"]


def question(display):
    return harness.wait_until(lambda: display.windows(name=QUESTION_TITLE), timeout=30,
                              interval=0.02, message="no question was asked")[0]


def allow_position(display):
    """Where the open question's Allow is on the screen: the right half of its button row."""
    values = {}
    for line in display.run(["xwininfo", "-id", str(question(display))]).splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    width, height = int(values["Width"]), int(values["Height"])
    return x + width * 3 // 4, y + height - 20


def click_at(display, position):
    display.run(["xdotool", "mousemove", "--sync", str(position[0]), str(position[1])])
    display.run(["xdotool", "click", "1"])


@pytest.fixture
def page(launch, portal):
    portal.add_page("/sign-in", PAGE)
    app = launch(app_url=portal.url("/sign-in"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    ready(portal, 1)
    return app


@pytest.mark.parametrize("keys", SEQUENCES.values(), ids=SEQUENCES.keys())
def test_keys_typed_for_the_page_do_not_allow(page, portal, display, keys):
    before = page.log_count(TAKES_ANSWERS)
    page.activate()
    display.run(["xdotool", "key", "n"])
    question(display)
    display.run(["xdotool", "key", "--delay", "60", *keys])
    assert outcome(page, portal, display, 1, before) == "denied"


def test_a_double_click_under_allow_does_not_allow_a_click_later_does(page, portal, display):
    # Where Allow shows, from a first question, refused.
    _, _, width, height = page.client_geometry()
    before = page.log_count(TAKES_ANSWERS)
    page.click(width // 2, height // 2)
    allow = allow_position(display)
    assert outcome(page, portal, display, 1, before) == "denied"

    # The page invites a double-click right where Allow will show: the first click asks, the
    # second lands on Allow as soon as the question is there.
    ready(portal, 2)
    before = page.log_count(TAKES_ANSWERS)
    page.activate()
    click_at(display, allow)
    question(display)
    # The pointer is still there.
    display.run(["xdotool", "click", "1"])
    assert outcome(page, portal, display, 2, before) == "denied"

    # A click on Allow once the question has been there a moment allows.
    ready(portal, 3)
    before = page.log_count(TAKES_ANSWERS)
    page.click(width // 2, height // 2)
    assert allow_position(display) == allow
    takes_answers(page, before)
    click_at(display, allow)
    report = portal.wait_for_report(
        lambda r: r.get("kind") == "answer" and r.get("load") == 3, timeout=30)
    assert report["answer"] == "allowed"
