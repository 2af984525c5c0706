"""Permission requests of pages: the user is asked, a refusal or a closed question refuses, only
"Allow" allows, and an answer is kept only when the user asks for that, for this run only, for
the origin of the page in the window, which the question names."""

import json

import pytest

import harness

IDENTIFIER = json.loads((harness.SOURCE_DIR / "config" / "app.json").read_text())["identifier"]

QUESTION_TITLE = "Allow access?"

# Each click asks first to show notifications, then for the location.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh">
<p>asking page</p><script>
addEventListener('load', () => report({ready: Math.random()}));
let round = 0;
addEventListener('click', async () => {
  const n = ++round;
  const notifications = await Notification.requestPermission();
  navigator.geolocation.getCurrentPosition(
      () => report({round: n, notifications, location: 'known'}),
      (error) => report({round: n, notifications,
                         location: error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed'}),
      {timeout: 5000});
});
</script></body></html>"""


def question(display, timeout=10):
    """The question window once it shows."""
    return harness.wait_until(lambda: display.windows(name=QUESTION_TITLE), timeout=timeout,
                              message="no question was asked")[0]


# The program's debug line for the end of a question's inert moment.
TAKES_ANSWERS = "the permission question takes answers"


def answer(app, *keys):
    """Answers the program's next question with the real keyboard and waits for it to go."""
    display = app.display
    window = question(display)
    display.focus(window)
    # The question's Allow does nothing for a moment after it shows (input meant for the page
    # must not answer it); a user's answer comes after that moment, which the program's log
    # marks once for every question.
    app.questions = getattr(app, "questions", 0) + 1
    app.wait_for_log(TAKES_ANSWERS, count=app.questions)
    display.run(["xdotool", "key", "--delay", "80", *keys])
    harness.wait_until(lambda: window not in display.windows(name=QUESTION_TITLE), timeout=10,
                       message="the question stayed open")


def start(launch, portal, home=None):
    portal.add_page("/ask", PAGE)
    # Each load of the page reports once it listens for clicks; an earlier run's report is not
    # this one's.
    loads = len([r for r in list(portal.reports) if "ready" in r])
    app = launch(app_url=portal.url("/ask"), env={"G_MESSAGES_DEBUG": "korvane"},
                 **({"home": home} if home else {}))
    app.wait_window()
    harness.wait_until(lambda: len([r for r in list(portal.reports) if "ready" in r]) > loads,
                       timeout=40, message="the page did not load")
    return app


def round_report(portal, number):
    return portal.wait_for_report(lambda r: r.get("round") == number, timeout=20)


def test_declined_questions_refuse(launch, portal, display):
    app = start(launch, portal)
    app.click(300, 300)
    answer(app, "Escape")  # Notifications: the question is closed.
    answer(app, "Return")  # Location: "Deny", which has the focus.
    report = round_report(portal, 1)
    assert report["notifications"] == "denied"
    assert report["location"] == "denied"


def test_accepted_questions_allow(launch, portal, display):
    app = start(launch, portal)
    app.click(300, 300)
    answer(app, "alt+a")
    answer(app, "alt+a")
    report = round_report(portal, 1)
    assert report["notifications"] == "granted"
    # Allowed: the page may look for the location (this machine has no location service).
    assert report["location"] != "denied"


def test_answers_are_kept_only_when_asked_and_only_for_the_run(launch, portal, display, home):
    app = start(launch, portal)
    app.click(300, 300)
    answer(app, "alt+a")  # Notifications, once.
    answer(app, "alt+r", "alt+a")  # Location, remembered.
    assert round_report(portal, 1)["location"] == "allowed"

    # Notifications are asked about again; the kept answer for the location is given without a
    # question.
    app.click(300, 300)
    answer(app, "alt+a")
    assert round_report(portal, 2)["location"] == "allowed"
    assert display.windows(name=QUESTION_TITLE) == []

    # A new run asks again.
    app.close()
    assert app.wait_exit() == 0
    app = start(launch, portal, home=home)
    app.click(300, 300)
    answer(app, "Escape")
    answer(app, "Escape")
    report = portal.wait_for_report(lambda r: r.get("round") == 1 and
                                    r.get("notifications") == "denied", timeout=20)
    assert report["location"] == "denied"


FULL_SCREEN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
const ask = (when) => document.documentElement.requestFullscreen().then(
    () => report({when, full_screen: 'granted'}), () => report({when, full_screen: 'refused'}));
ask('without a click');
addEventListener('click', () => ask('on a click'));
</script></body></html>"""


def test_full_screen_only_on_a_click_and_esc_leaves_it(launch, portal, display):
    portal.add_page("/video", FULL_SCREEN_PAGE)
    app = launch(app_url=portal.url("/video"))
    app.wait_window()
    assert portal.wait_for_report(lambda r: r.get("when") == "without a click")["full_screen"] \
        == "refused"
    assert "FULLSCREEN" not in app.xprop("_NET_WM_STATE")

    # The report above comes from the script that listens for the click.
    app.click(300, 300)
    assert portal.wait_for_report(lambda r: r.get("when") == "on a click")["full_screen"] \
        == "granted"
    harness.wait_until(lambda: "FULLSCREEN" in app.xprop("_NET_WM_STATE"), timeout=10,
                       message="the window did not go full screen")
    assert display.windows(name=QUESTION_TITLE) == []

    app.key("Escape")
    harness.wait_until(lambda: "FULLSCREEN" not in app.xprop("_NET_WM_STATE"), timeout=10,
                       message="Esc did not leave full screen")


# A page of one origin with a frame of another; each asks for the location on a click and
# reports what it got. The page's link leads to the next page.
FRAMED_TOP = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh">
<iframe src="FRAME" allow="geolocation" style="border:0;width:400px;height:300px"></iframe>
<a href="NEXT" style="position:fixed;left:600px;top:350px;font-size:40px">next</a>
<script>
addEventListener('click', (event) => {
  if (event.target.closest('a')) return;
  navigator.geolocation.getCurrentPosition(
      () => done('known'),
      (error) => done(error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed'),
      {timeout: 5000});
});
function done(answer) { report({who: 'top', at: window.location.host, location: answer}); }
addEventListener('load', () => report({ready: 'top', at: window.location.host}));
</script></body></html>"""

FRAME = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh;background:#eee">
<script>
addEventListener('click', () => navigator.geolocation.getCurrentPosition(
    () => done('known'),
    (error) => done(error.code === error.PERMISSION_DENIED ? 'denied' : 'allowed'),
    {timeout: 5000}));
function done(answer) { report({who: 'frame', at: window.location.host, location: answer}); }
addEventListener('load', () => report({ready: 'frame', at: window.location.host}));
</script></body></html>"""


def question_text(display, bus):
    """The question's own words, as a screen reader reads them."""
    def found():
        objects = harness.screen_reader(display, bus, IDENTIFIER, "--dialogs") or []
        return [o["name"] for o in objects if " wants to " in o["name"]]
    return harness.wait_until(found, timeout=60, interval=1,
                              message="the question's text was not found")[0]


def wait_loaded(portal, top_host, frame_host):
    """Waits until the page on `top_host` and its frame on `frame_host` listen for clicks."""
    for who, host in (("top", top_host), ("frame", frame_host)):
        portal.wait_for_report(lambda r, who=who, host=host: r.get("ready") == who and
                               r.get("at") == host.split("//")[1])


def ask(app, who):
    """Clicks the frame (the top left) or the page beside it."""
    app.click(*((200, 150) if who == "frame" else (700, 500)))


@pytest.mark.parametrize("first,second", [("frame", "top"), ("top", "frame")])
def test_a_kept_answer_belongs_to_the_top_level_origin_whichever_frame_asks(
        launch, portal, display, session_bus, first, second):
    # The same server under two names is two origins.
    port = portal.url("/").split(":")[2].split("/")[0]
    numeric, named = f"http://127.0.0.1:{port}", f"http://localhost:{port}"
    portal.add_page("/frame", FRAME)
    portal.add_page("/other-top", FRAMED_TOP.replace("FRAME", numeric + "/frame")
                    .replace("NEXT", "#"))
    portal.add_page("/top", FRAMED_TOP.replace("FRAME", named + "/frame")
                    .replace("NEXT", named + "/other-top"))
    # An accessibility bus that an earlier program left named on the display is gone with it.
    display.run(["xprop", "-root", "-remove", "AT_SPI_BUS"], check=False)
    app = launch(app_url=numeric + "/top",
                 env={"NO_AT_BRIDGE": "0", "DBUS_SESSION_BUS_ADDRESS": session_bus.address,
                      "G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    wait_loaded(portal, numeric, named)

    # Whichever asks, the question names the page in the window, and its kept answer is given
    # to the other one without a question.
    ask(app, first)
    text = question_text(display, session_bus)
    assert text.startswith(numeric + " wants to "), text
    answer(app, "alt+r", "alt+a")
    assert portal.wait_for_report(lambda r: r.get("who") == first)["location"] == "allowed"
    ask(app, second)
    assert portal.wait_for_report(lambda r: r.get("who") == second)["location"] == "allowed"
    assert display.windows(name=QUESTION_TITLE) == []

    # Under a page of another origin, a frame of the first one is asked about afresh.
    app.click(650, 375)
    wait_loaded(portal, named, numeric)
    ask(app, "frame")
    question(display, timeout=30)
    answer(app, "Escape")
    under_other = portal.wait_for_report(lambda r: r.get("who") == "frame" and
                                         r.get("at") == numeric.split("//")[1] and
                                         r.get("location") == "denied")
    assert under_other
