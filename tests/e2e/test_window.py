"""The main window as the user meets it: its title, size and place, its limits, the portal page
in it, a sign-in that outlives a restart, no zoom, no second window, and how it ends."""

import time

import pytest

import harness

PROBE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>probe</title>
<script src="/__report.js"></script></head>
<body style="margin:0;height:2000px">
<p id="text">probe page</p>
<script>
let seq = 0;
function state(kind) {
  report({kind, seq: seq++, width: innerWidth, height: innerHeight, dpr: devicePixelRatio,
          zoom: visualViewport ? visualViewport.scale : 1});
}
addEventListener('keydown', (e) => report({kind: 'key', key: e.key, ctrl: e.ctrlKey}));
addEventListener('wheel', (e) => report({kind: 'wheel', ctrl: e.ctrlKey}), {passive: true});
addEventListener('resize', () => state('resize'));
addEventListener('load', () => state('load'));
setInterval(() => state('tick'), 250);
</script></body></html>"""


@pytest.fixture
def probe(portal):
    portal.add_page("/probe", PROBE_PAGE)
    return portal.url("/probe")


def workarea(display):
    out = display.run(["xprop", "-root", "_NET_WORKAREA"])
    x, y, w, h = (int(v) for v in out.split("=", 1)[1].split(",")[:4])
    return x, y, w, h


def test_window_has_title_size_and_centred_place(launch, probe, portal, display):
    app = launch(app_url=probe)
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")

    assert app.title() == "KorVane"
    x, y, width, height = app.client_geometry()
    assert (width, height) == (1280, 800)

    # Centred on the work area with the frame included: the gaps on both sides are equal
    # (to a pixel of rounding).
    left, right, top, bottom = app.frame_extents()
    area_x, area_y, area_w, area_h = workarea(display)
    gap_left = (x - left) - area_x
    gap_right = (area_x + area_w) - (x + width + right)
    gap_top = (y - top) - area_y
    gap_bottom = (area_y + area_h) - (y + height + bottom)
    assert abs(gap_left - gap_right) <= 1, (gap_left, gap_right)
    assert abs(gap_top - gap_bottom) <= 1, (gap_top, gap_bottom)

    # It has a taskbar entry and is not kept above or below others.
    state = app.xprop("_NET_WM_STATE")
    assert "SKIP_TASKBAR" not in state and "ABOVE" not in state and "BELOW" not in state


def changed_size(app, old):
    """The client area's size once it is no longer `old`, else None."""
    size = app.client_geometry()[2:]
    return size if size != old else None


def test_window_cannot_shrink_below_minimum_but_can_grow(launch, probe, portal):
    app = launch(app_url=probe)
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")

    # The window manager answers the request with a size: the smallest the window allows.
    app.resize(500, 300)
    size = harness.wait_until(lambda: changed_size(app, (1280, 800)), timeout=10,
                              message="the window kept its size")
    assert size == (800, 600)

    app.resize(1500, 900)
    harness.wait_until(lambda: app.client_geometry()[2:] == (1500, 900), timeout=5)
    hints = app.xprop("WM_NORMAL_HINTS")
    assert "minimum size: 800 by 600" in hints
    assert "maximum size" not in hints


def test_the_page_loads_and_closing_the_window_exits_with_zero(launch, probe, portal):
    app = launch(app_url=probe)
    app.wait_window()
    portal.wait_for_request("/probe")
    report = portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert report["width"] == 1280 and report["height"] == 800

    app.close()
    assert app.wait_exit() == 0


def test_command_line_arguments_change_nothing(launch, probe, portal):
    app = launch(app_url=probe, args=("--help", "--version", "http://127.0.0.1:1/elsewhere"))
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert app.title() == "KorVane"
    app.close()
    assert app.wait_exit() == 0


# The portal's sign-in form, which says when its user-name field has the keyboard focus.


def test_sign_in_outlives_a_restart(launch, portal, home):
    harness.sign_in(launch, portal)
    assert harness.starts_signed_in(launch, portal, home)


def test_keyboard_and_wheel_do_not_zoom_the_page(launch, probe, portal):
    app = launch(app_url=probe)
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")
    # The positive control: a change of the view's width shows in the page's reports this soon.
    resized = time.monotonic()
    app.resize(1300, 800)
    control = portal.wait_for_report(lambda r: r.get("width") == 1300)
    shows_after = time.monotonic() - resized
    app.click(300, 300)

    app.key("ctrl+plus", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add")
    portal.wait_for_report(lambda r: r.get("kind") == "key" and r.get("ctrl"))
    app.scroll(300, 300, clicks=3, up=True, modifiers=("ctrl",))
    portal.wait_for_report(lambda r: r.get("kind") == "wheel" and r.get("ctrl"))

    # A zoom would change the page's width in CSS pixels (or its scale); every state the page
    # reports after the control stays as it was, for twice as long as the control took to show.
    def states():
        return [r for r in list(portal.reports) if "seq" in r and r["seq"] > control["seq"]]

    harness.holds_for(lambda: all((r["width"], r["dpr"], r["zoom"]) == (1300, 1, 1)
                                  for r in states()),
                      harness.quiet_period(shows_after),
                      message=lambda: f"the page was zoomed: {states()}")
    # The page went on reporting all the while.
    seq = max((r["seq"] for r in states()), default=control["seq"])
    later = portal.wait_for_report(lambda r: r.get("kind") == "tick" and r["seq"] > seq)
    assert (later["width"], later["dpr"], later["zoom"]) == (1300, 1, 1), later


def test_window_open_gives_no_window(launch, portal):
    # A frame that the page's script loads right after is the positive control: a load started
    # there reaches the server this soon.
    portal.add_page("/opener", """<!DOCTYPE html><html><head><script src="/__report.js"></script>
</head><body><script>
const opened = window.open('/External', '_blank');
report({opened: opened === null ? 'null' : typeof opened});
const frame = document.createElement('iframe');
frame.src = '/control';
document.body.appendChild(frame);
</script></body></html>""")
    portal.add_page("/control", "")
    app = launch(app_url=portal.url("/opener"))
    app.wait_window()
    report = portal.wait_for_report("opened")
    assert report["opened"] == "null"
    took = portal.wait_for_request("/control").time - portal.wait_for_request("/opener").time
    harness.holds_for(lambda: app.toplevels() == [app.window] and
                      not portal.requests_for("/External"), harness.quiet_period(took),
                      message=lambda: f"{app.toplevels()} {portal.requests_for('/External')}")


def test_unparsable_portal_host_stops_with_101_and_no_window(launch, display):
    app = launch(binary=harness.BUILD_DIR / "korvane-test-bad-portal-host")
    status = app.wait_exit(timeout=20)
    assert status == 101
    assert display.windows(pid=app.pid) == []
    lines = app.stderr().strip().splitlines()
    assert "bad portal host" in lines[0]
    assert "description failed during creation" in lines[-1]


def test_no_display_is_a_fatal_stop_with_101(tmp_path):
    # Without a display the shell cannot build the application before its event loop starts.
    env = {k: v for k, v in harness.os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KORVANE_APP_URL")}
    env["HOME"] = str(harness.make_home(tmp_path / "home"))
    result = harness.subprocess.run([str(harness.PROGRAM)], env=env, capture_output=True,
                                    text=True, timeout=30)
    assert result.returncode == 101
    assert result.stderr.strip().splitlines()[-1].startswith(
        "error while running Kor Vane Business desktop: ")
