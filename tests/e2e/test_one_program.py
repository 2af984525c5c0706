"""One program per user, and a clean end: a second start brings the running window forward and
ends at once, and the signals a session sends at logout or shutdown end the program the ordinary
way, with its sign-in and stored data kept."""

import os
import signal
import time

import pytest

import harness

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head><body>
<script>
function send(data) {
  return fetch('/__report', {method: 'POST', body: JSON.stringify(data)});
}
send({kind: 'load', cookie: document.cookie, stored: localStorage.getItem('kept')}).then(() => {
  if (location.search === '?write') {
    document.cookie = 'kept=cookie; Max-Age=86400; Path=/';
    localStorage.setItem('kept', 'local');
    send({kind: 'written'});
  }
});
</script></body></html>"""


def loads(portal):
    return [r for r in portal.reports if r.get("kind") == "load"]


def active_window(display):
    return int(display.run(["xdotool", "getactivewindow"], check=False).strip() or 0)


def test_a_second_start_brings_the_first_window_forward_and_ends(launch, portal, display, home):
    portal.add_page("/page", PAGE)
    first = launch(app_url=portal.url("/page"))
    window = first.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")
    # The user put the window away.
    display.run(["xdotool", "windowminimize", "--sync", str(window)])
    harness.wait_until(lambda: active_window(display) != window, timeout=15)

    second = launch(app_url=portal.url("/page"), home=home)
    assert second.wait_exit(timeout=30) == 0
    harness.wait_until(lambda: active_window(display) == window, timeout=15,
                       message="the first window did not come forward")
    assert display.windows(name="KorVane") == [window]
    assert first.proc.poll() is None
    # The second start loaded nothing.
    assert len(portal.requests_for("/page")) == 1


def test_without_a_session_bus_a_second_start_says_why_and_ends(launch, portal, home):
    portal.add_page("/page", PAGE)
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={home}/no-bus"}
    first = launch(app_url=portal.url("/page"), env=no_bus)
    first.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")

    second = launch(app_url=portal.url("/page"), env=no_bus, home=home)
    assert second.wait_exit(timeout=30) == 0
    assert "is already running for this user" in second.stderr()
    assert first.proc.poll() is None
    assert len(portal.requests_for("/page")) == 1


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_stop_signal_ends_with_0_and_keeps_what_was_just_stored(launch, portal, home,
                                                                   signal_number):
    portal.add_page("/page", PAGE)
    first = launch(app_url=portal.url("/page?write"))
    first.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "written")
    time.sleep(0.1)
    os.kill(first.pid, signal_number)
    assert first.wait_exit(timeout=30) == 0

    second = launch(app_url=portal.url("/page"), home=home)
    second.wait_window()
    # The second load report is the second start's.
    load = harness.wait_until(lambda: loads(portal)[1:], timeout=60)[0]
    assert load["stored"] == "local"
    assert "kept=cookie" in load["cookie"]
    assert portal.requests_for("/page")[-1].cookies.get("kept") == "cookie"
