"""One program per user, and a clean end: a second start brings the running window forward and
ends at once, and the signals a session sends at logout or shutdown end the program the ordinary
way, with its sign-in and stored data kept."""

import os
import signal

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
    # The page's writes went to the engine before its report, on the same way; the report
    # carries the cookie.
    assert any(r.cookies.get("kept") == "cookie" for r in portal.requests_for("/__report"))
    os.kill(first.pid, signal_number)
    assert first.wait_exit(timeout=30) == 0

    second = launch(app_url=portal.url("/page"), home=home)
    second.wait_window()
    # The second load report is the second start's.
    load = harness.wait_until(lambda: loads(portal)[1:], timeout=60)[0]
    assert load["stored"] == "local"
    assert "kept=cookie" in load["cookie"]
    assert portal.requests_for("/page")[-1].cookies.get("kept") == "cookie"


def test_a_second_start_does_not_wait_long_for_a_copy_that_does_not_answer(launch, portal, home,
                                                                           session_bus):
    portal.add_page("/page", PAGE)
    bus = {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
    first = launch(app_url=portal.url("/page"), env=bus)
    first.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")
    os.kill(first.pid, signal.SIGSTOP)
    try:
        second = launch(app_url=portal.url("/page"), env=bus, home=home)
        # The bus's own timeout for an unanswered call is 25 seconds.
        assert second.wait_exit(timeout=15) == 0
        assert "is already running for this user" in second.stderr()
        assert "does not answer" in second.stderr()
    finally:
        os.kill(first.pid, signal.SIGCONT)
    # The first copy goes on once it runs again; the second start loaded nothing.
    assert first.proc.poll() is None
    assert len(portal.requests_for("/page")) == 1


def lock_path(home):
    return home / ".local/share/com.korvane.business.desktop/instance.lock"


def put_symlink(home):
    (home / "elsewhere").mkdir()
    lock_path(home).symlink_to(home / "elsewhere" / "created")
    return "a symbolic link"


def put_folder(home):
    lock_path(home).mkdir()
    return "a folder"


def put_pipe(home):
    os.mkfifo(lock_path(home))
    return "a pipe"


@pytest.mark.parametrize("put", [put_symlink, put_folder, put_pipe])
def test_something_other_than_a_file_at_the_lock_stops_the_start(launch, portal, home, put):
    portal.add_page("/page", PAGE)
    lock_path(home).parent.mkdir(parents=True, exist_ok=True)
    kind = put(home)
    app = launch(app_url=portal.url("/page"), env={"DBUS_SESSION_BUS_ADDRESS":
                                                   f"unix:path={home}/no-bus"})
    assert app.wait_exit(timeout=30) != 0
    message = app.stderr()
    assert str(lock_path(home)) in message and kind in message
    # A link is not followed: what it names is not created.
    assert not (home / "elsewhere" / "created").exists()
    assert not portal.requests_for("/page")

    # With a regular file there, the program starts (the positive control).
    if lock_path(home).is_dir() and not lock_path(home).is_symlink():
        lock_path(home).rmdir()
    else:
        lock_path(home).unlink()
    again = launch(app_url=portal.url("/page"), home=home,
                   env={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={home}/no-bus"})
    again.wait_window()
    assert lock_path(home).is_file()
