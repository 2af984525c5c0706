"""Permission requests from frames of another site: what such a frame may ask for depends on
whether the page around it delegates the kind to it (the frame's `allow` attribute), and an
answer the user gave the page in the window is not handed on to it. The page is served under one
name of the loopback address and its frames under the other, which makes them two sites."""

import subprocess

import pytest

import harness

QUESTION_TITLE = "Allow access?"
# The program's debug line for the end of a question's inert moment.
TAKES_ANSWERS = "the permission question takes answers"
OUTSIDE_TEXT = "copied in another program"

# What each kind asks for in the page's script, and its name in the `allow` attribute.
ACTIONS = """
const actions = {
  notifications: () => Notification.requestPermission(),
  location: () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve('known'),
      (error) => resolve(error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed'),
      {timeout: 5000})),
  camera: () => navigator.mediaDevices.getUserMedia({video: true}).then(() => 'granted'),
  microphone: () => navigator.mediaDevices.getUserMedia({audio: true}).then(() => 'granted'),
  screen: () => navigator.mediaDevices.getDisplayMedia({video: true}).then(() => 'granted'),
  clipboard: () => navigator.clipboard.readText().then((text) => 'read: ' + text),
};
function ask(who) {
  let answer;
  try {
    answer = Promise.resolve(actions[KIND]());
  } catch (error) {
    answer = Promise.reject(error);
  }
  answer.then((result) => report({who, result: String(result)}),
              (error) => report({who, result: 'refused: ' + (error && error.name)}));
}
"""
POLICY_NAMES = {"notifications": "notifications", "location": "geolocation", "camera": "camera",
                "microphone": "microphone", "screen": "display-capture",
                "clipboard": "clipboard-read"}

# The page: a frame of the other site without the kind delegated to it (left), one with it
# delegated (right), and room beside them that asks for the page itself.
TOP = """<!DOCTYPE html><html><head><meta charset="utf-8"><script src="/__report.js"></script>
</head><body style="margin:0;height:100vh">
<iframe src="FRAME?name=undelegated"
        style="position:absolute;left:0;top:0;border:0;width:400px;height:300px"></iframe>
<iframe src="FRAME?name=delegated" allow="POLICY"
        style="position:absolute;left:450px;top:0;border:0;width:400px;height:300px"></iframe>
<script>const KIND = 'THE_KIND';""" + ACTIONS + """
addEventListener('click', () => ask('page'));
addEventListener('load', () => report({ready: 'page'}));
</script></body></html>"""

FRAME = """<!DOCTYPE html><html><head><meta charset="utf-8"><script src="/__report.js"></script>
</head><body style="margin:0;height:100vh;background:#eee">
<script>const KIND = 'THE_KIND';""" + ACTIONS + """
const who = new URLSearchParams(location.search).get('name');
addEventListener('click', () => ask(who));
addEventListener('load', () => report({ready: who}));
</script></body></html>"""

PLACES = {"undelegated": (200, 150), "delegated": (650, 150), "page": (700, 500)}


@pytest.fixture
def outside_clipboard(display):
    """Text on the clipboard that another program put there."""
    owner = subprocess.Popen(["/usr/bin/python3", str(harness.SOURCE_DIR / "tests" / "e2e" /
                                                      "clipboard_owner.py"), OUTSIDE_TEXT],
                             env={**harness.os.environ, **display.env}, stdout=subprocess.PIPE,
                             text=True)
    assert owner.stdout.readline().strip() == "ready"
    yield OUTSIDE_TEXT
    owner.kill()
    owner.wait()


def open_page(launch, portal, kind):
    port = portal.port
    page_site, frame_site = f"http://127.0.0.1:{port}", f"http://localhost:{port}"
    portal.add_page("/frame", FRAME.replace("THE_KIND", kind))
    portal.add_page("/page", TOP.replace("THE_KIND", kind).replace("FRAME", frame_site + "/frame")
                    .replace("POLICY", POLICY_NAMES[kind]))
    app = launch(app_url=page_site + "/page", env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    for who in PLACES:
        portal.wait_for_report(lambda r, who=who: r.get("ready") == who)
    return app


class Attempt:
    """One request: whether a question was shown for it, and what the script got."""

    def __init__(self, asked, result):
        self.asked, self.result = asked, result

    def __repr__(self):
        return f"Attempt(asked={self.asked}, result={self.result!r})"


def attempt(app, portal, display, who, *answer_keys):
    """Clicks `who` so that it asks, answers a question that shows with `answer_keys` (after
    the moment in which a question takes no answer, which the program's log marks once for
    every question), and returns what happened."""
    seen = len(portal.reports)

    def outcome():
        if display.windows(name=QUESTION_TITLE):
            return "question"
        if [r for r in portal.reports[seen:] if r.get("who") == who]:
            return "report"
        return None

    app.click(*PLACES[who])
    asked = harness.wait_until(outcome, timeout=30, message=f"{who} neither asked nor heard back") \
        == "question"
    if asked:
        window = display.windows(name=QUESTION_TITLE)[0]
        display.focus(window)
        app.questions = getattr(app, "questions", 0) + 1
        app.wait_for_log(TAKES_ANSWERS, count=app.questions)
        display.run(["xdotool", "key", "--delay", "80", *(answer_keys or ("Escape",))])
        harness.wait_until(lambda: not display.windows(name=QUESTION_TITLE), timeout=10,
                           message="the question stayed open")
    report = harness.wait_until(lambda: [r for r in portal.reports[seen:] if r.get("who") == who],
                                timeout=30, message=f"{who} did not hear back")[0]
    return Attempt(asked, report["result"])


REFUSED_MEDIA = "refused: NotAllowedError"
# This machine has no camera, microphone or screen to share: a request that the engine lets
# through is answered that none fits, without a question.
NO_DEVICE = "refused: OverconstrainedError"


@pytest.mark.parametrize("kind,page,delegated", [
    # Notifications are never for a frame of another site, delegated or not.
    pytest.param("notifications", Attempt(True, "granted"), Attempt(False, "denied"),
                 id="notifications"),
    # The delegated frame is asked (and, by the engine's own rule, gets the page's answer).
    pytest.param("location", Attempt(True, "allowed"), Attempt(True, "denied"), id="location"),
    pytest.param("camera", Attempt(False, NO_DEVICE), Attempt(False, NO_DEVICE), id="camera"),
    pytest.param("microphone", Attempt(False, NO_DEVICE), Attempt(False, NO_DEVICE),
                 id="microphone"),
    pytest.param("screen", Attempt(False, NO_DEVICE), Attempt(False, NO_DEVICE), id="screen"),
])
def test_a_frame_of_another_site_is_refused_unasked_unless_delegated(
        launch, portal, display, kind, page, delegated):
    app = open_page(launch, portal, kind)

    # Not delegated: refused, with no question.
    undelegated = attempt(app, portal, display, "undelegated")
    assert (undelegated.asked, undelegated.result) == \
        (False, REFUSED_MEDIA if kind in ("camera", "microphone", "screen") else "denied")

    # Delegated: asked (the question refused), or let through to the devices as the page is.
    got = attempt(app, portal, display, "delegated", "Escape")
    assert (got.asked, got.result) == (delegated.asked, delegated.result)

    # The page itself: asked, and allowed with its answer kept for the run.
    got = attempt(app, portal, display, "page", "alt+r", "alt+a")
    assert (got.asked, got.result) == (page.asked, page.result)

    # The page's kept answer is not handed on to the frame it did not delegate to.
    again = attempt(app, portal, display, "undelegated")
    assert (again.asked, again.result) == (undelegated.asked, undelegated.result)


def test_an_answer_about_the_clipboard_is_never_kept_for_a_frame_to_use(
        launch, portal, display, outside_clipboard):
    app = open_page(launch, portal, "clipboard")

    # The page reads the clipboard once it is allowed; Alt+R ticks nothing, as the question
    # offers no keeping of its answer.
    got = attempt(app, portal, display, "page", "alt+r", "alt+a")
    assert (got.asked, got.result) == (True, "read: " + outside_clipboard)

    # Each later reading asks again, the page's and a frame's of another site alike: the
    # engine does not say which of them asks.
    for who in ("page", "delegated", "undelegated"):
        got = attempt(app, portal, display, who, "Escape")
        assert (got.asked, got.result) == (True, "refused: NotAllowedError"), who


class AskedInsteadOfRefused(AssertionError):
    """The known fault's own symptom: a frame of another site that the page did not delegate the
    clipboard to got the question, instead of a refusal without one."""


@pytest.mark.xfail(strict=True, raises=AskedInsteadOfRefused,
                   reason="the engine lets a frame of another site ask to read the clipboard "
                   "without the page delegating it, and its request to the program does not say "
                   "which frame asks, so the program can only ask the user (naming the page)")
def test_the_clipboard_is_refused_unasked_to_a_frame_it_was_not_delegated_to(
        launch, portal, display, outside_clipboard):
    app = open_page(launch, portal, "clipboard")
    # The delegated frame is asked, as the page is.
    assert attempt(app, portal, display, "delegated").asked
    got = attempt(app, portal, display, "undelegated")
    if got.asked:
        raise AskedInsteadOfRefused(f"the undelegated frame was asked ({got.result})")
    assert (got.asked, got.result) == (False, "refused: NotAllowedError")
