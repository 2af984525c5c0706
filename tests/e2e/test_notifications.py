"""A page's notifications after the user allowed them: they reach the desktop's notification
service (a stand-in on a session bus of the test's own), and clicking one brings the window
forward, restored and focused, as a browser does; a service that is slow to answer gets them as
well. Without a notification service the program says so once on the error stream and the page
is not told its notification was shown."""

import json
import os
import subprocess

import pytest

import harness

QUESTION_TITLE = "Allow access?"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0;height:100vh"><script>
let count = 0;
addEventListener('click', async () => {
  report({permission: await Notification.requestPermission()});
  const notes = [];
  for (const n of [1, 2]) {
    const note = new Notification('Timesheet due ' + n, {body: 'Submit it by Friday'});
    notes.push(note);
    note.onshow = () => report({shown: n});
    // A click on one settles the others, which the page takes back.
    note.onclick = () => {
      report({clicked: n});
      for (const other of notes) if (other !== note) other.close();
    };
    note.onclose = () => report({closed: n});
    note.onerror = () => report({error: n});
  }
}, {once: true});
report({ready: true});
</script></body></html>"""


class StandInService:
    def __init__(self, bus, log_path, delay_ms=0):
        self.bus = bus
        self.log_path = log_path
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address,
               "KORVANE_TEST_RUN": bus.mark}
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(harness.SOURCE_DIR / "tests/e2e/notification_service.py"),
             str(log_path), str(delay_ms)], env=env)
        harness.wait_until(lambda: {"ready": True} in self.entries(), timeout=20,
                           message="the stand-in notification service did not start")

    def entries(self):
        if not self.log_path.exists():
            return []
        return [json.loads(line) for line in self.log_path.read_text().splitlines() if line]

    def click(self, number):
        subprocess.run(["gdbus", "call", "--address", self.bus.address, "--dest",
                        "org.freedesktop.Notifications", "--object-path",
                        "/org/freedesktop/Notifications", "--method",
                        "com.korvane.Tests.Notifications.Click", str(number)],
                       check=True, capture_output=True, timeout=20)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def allow_notifications(app):
    """Answers the permission question with Allow, as the user would."""
    display = app.display
    question = harness.wait_until(lambda: display.windows(name=QUESTION_TITLE), timeout=20,
                                  message="no question was asked")[0]
    display.focus(question)
    # Allow does nothing for a moment after the question shows, and again after each key pressed
    # in it (input meant for the page must not answer it): the user's one answer comes after,
    # when the program's log says the question takes answers.
    app.wait_for_log("the permission question takes answers")
    display.run(["xdotool", "key", "alt+a"])
    harness.wait_until(lambda: question not in display.windows(name=QUESTION_TITLE), timeout=10,
                       message="the question stayed open")


def start(launch, portal, display, bus):
    portal.add_page("/notes", PAGE)
    app = launch(app_url=portal.url("/notes"),
                 env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    portal.wait_for_report("ready")
    app.click(400, 300)
    allow_notifications(app)
    assert portal.wait_for_report("permission")["permission"] == "granted"
    return app


def window_state(app):
    return app.xprop("_NET_WM_STATE")


def active_window(display):
    out = display.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"])
    return int(out.rsplit("#", 1)[1].split(",")[0], 16) if "#" in out else None


def notified(service, summary):
    return [e for e in service.entries() if e.get("summary") == summary]


# A desktop's service may answer late when the machine is busy, or when the bus has to start it
# first; the notification must reach it all the same. A quarter of a second is far beyond what a
# service on an idle machine takes, and far within the bus's own limit for an answer.
@pytest.mark.parametrize("delay_ms", [0, 250], ids=["prompt-service", "slow-service"])
def test_clicking_a_notification_brings_the_window_forward(launch, portal, display,
                                                            session_bus, tmp_path, delay_ms):
    service = StandInService(session_bus, tmp_path / "notifications.log", delay_ms)
    try:
        app = start(launch, portal, display, session_bus)
        shown = harness.wait_until(
            lambda: notified(service, "Timesheet due 1"), timeout=20,
            message=lambda: "the notification did not reach the service: "
            f"{service.entries()} {app.stderr()[-500:]}")[0]
        assert shown["body"] == "Submit it by Friday"
        assert "default" in shown["actions"]
        # The page is told it was shown (what the test without a service must not see).
        portal.wait_for_report(lambda r: r.get("shown") == 1)

        display.run(["xdotool", "windowminimize", "--sync", str(app.window)])
        harness.wait_until(lambda: "HIDDEN" in window_state(app), timeout=10,
                           message="the window was not minimised")
        other = harness.wait_until(lambda: notified(service, "Timesheet due 2"), timeout=20,
                                   message="the second notification did not reach the service")[0]
        service.click(shown["notify"])
        assert portal.wait_for_report("clicked")["clicked"] == 1
        # The service's word that the clicked one is gone reaches the page, and the page's taking
        # back of the other reaches the service.
        portal.wait_for_report(lambda r: r.get("closed") == 1)
        harness.wait_until(lambda: {"closed": other["notify"]} in service.entries(), timeout=10,
                           message=lambda: "the page's close did not reach the service: "
                           f"{service.entries()}")
        harness.wait_until(lambda: "HIDDEN" not in window_state(app) and
                           active_window(display) == app.window, timeout=10,
                           message="the window did not come forward")
    finally:
        service.stop()


def test_without_a_notification_service_the_page_is_not_told_it_was_shown(
        launch, portal, display, session_bus):
    app = start(launch, portal, display, session_bus)
    # Both notifications are closed; neither was shown.
    portal.wait_for_report(lambda r: r.get("closed") == 1 or r.get("error") == 1)
    portal.wait_for_report(lambda r: r.get("closed") == 2 or r.get("error") == 2)
    assert not [r for r in portal.reports if "shown" in r]
    line = "this desktop has no notification service"
    assert app.stderr().count(line) == 1, app.stderr()
