"""The window on the desktops staff have: small laptop screens, where it must shrink to keep its
title bar reachable; a doubled scale; a Wayland session; and a screen reader's view of the page."""

import json
import re

import pytest

import harness

IDENTIFIER = json.loads((harness.SOURCE_DIR / "config" / "app.json").read_text())["identifier"]
WANTED = (1280, 800)
MINIMUM = (800, 600)

PROBE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>probe</title>
<script src="/__report.js"></script></head>
<body style="margin:0"><p>probe page</p>
<script>
let seq = 0;
function state(kind) {
  report({kind, seq: seq++, width: innerWidth, height: innerHeight, dpr: devicePixelRatio});
}
addEventListener('load', () => state('load'));
addEventListener('resize', () => state('resize'));
setInterval(() => state('tick'), 500);
</script></body></html>"""


@pytest.fixture
def probe(portal):
    portal.add_page("/probe", PROBE_PAGE)
    return portal.url("/probe")


@pytest.fixture
def screen(request):
    """An X screen (Xvfb with a window manager) of the size the test is parametrised with."""
    width, height = request.param
    if not harness.have_display_tools():
        pytest.skip("Xvfb, openbox, xdotool, xprop and wmctrl are needed")
    display = harness.Display(width, height).start()
    yield display
    display.stop()


@pytest.fixture
def start(home):
    apps = []

    def launch(display, **kwargs):
        app = harness.App(display, home, **kwargs)
        apps.append(app)
        return app

    yield launch
    for app in apps:
        app.cleanup()


def workarea(display):
    out = display.run(["xprop", "-root", "_NET_WORKAREA"])
    return tuple(int(v) for v in out.split("=", 1)[1].split(",")[:4])


def fitted(wanted, minimum, room):
    """The client length the window starts at on one axis with `room` for it."""
    return max(min(wanted, room), minimum)


@pytest.mark.parametrize("screen", [(1920, 1080), (1366, 768), (1280, 720), (1024, 768)],
                         indirect=True, ids=lambda size: f"{size[0]}x{size[1]}")
def test_the_whole_frame_starts_on_the_screen(screen, start, probe, portal):
    app = start(screen, app_url=probe)
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load")

    left, right, top, bottom = app.frame_extents()
    area_x, area_y, area_w, area_h = workarea(screen)
    expected = (fitted(WANTED[0], MINIMUM[0], area_w - left - right),
                fitted(WANTED[1], MINIMUM[1], area_h - top - bottom))
    try:
        harness.wait_until(lambda: app.client_geometry()[2:] == expected, timeout=20)
    except TimeoutError:
        pytest.fail(f"client area {app.client_geometry()}, expected {expected}")
    # The page is laid out for that size.
    portal.wait_for_report(lambda r: (r.get("width"), r.get("height")) == expected)

    x, y, width, height = app.client_geometry()
    assert x - left >= area_x and y - top >= area_y, "the frame starts above or left of the screen"
    assert x + width + right <= area_x + area_w and y + height + bottom <= area_y + area_h
    # Centred: the gaps on both sides are equal, to a pixel of rounding.
    gap_left, gap_right = x - left - area_x, area_x + area_w - (x + width + right)
    gap_top, gap_bottom = y - top - area_y, area_y + area_h - (y + height + bottom)
    assert abs(gap_left - gap_right) <= 1 and abs(gap_top - gap_bottom) <= 1, \
        (gap_left, gap_right, gap_top, gap_bottom)
    if screen.size == (1920, 1080):
        assert (width, height) == WANTED

    app.close()
    assert app.wait_exit() == 0


@pytest.mark.parametrize("screen", [(3840, 2160)], indirect=True, ids=["3840x2160"])
def test_a_doubled_scale_doubles_the_device_pixels_and_keeps_the_page_size(screen, start, probe,
                                                                           portal):
    app = start(screen, app_url=probe, env={"GDK_SCALE": "2"})
    app.wait_window()
    report = portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert (report["width"], report["height"], report["dpr"]) == (1280, 800, 2)

    try:
        harness.wait_until(lambda: app.client_geometry()[2:] == (2560, 1600), timeout=20)
    except TimeoutError:
        pytest.fail(f"client area {app.client_geometry()}, expected 2560 x 1600 device pixels")
    x, y, width, height = app.client_geometry()
    left, right, top, bottom = app.frame_extents()
    area_x, area_y, area_w, area_h = workarea(screen)
    gap_left, gap_right = x - left - area_x, area_x + area_w - (x + width + right)
    gap_top, gap_bottom = y - top - area_y, area_y + area_h - (y + height + bottom)
    # Placement happens in logical pixels, two device pixels each, and the frame's odd device
    # pixels are rounded up: the gaps differ by a few device pixels at most.
    assert min(gap_left, gap_right, gap_top, gap_bottom) >= 0
    assert abs(gap_left - gap_right) <= 4 and abs(gap_top - gap_bottom) <= 4, \
        (gap_left, gap_right, gap_top, gap_bottom)

    app.close()
    assert app.wait_exit() == 0


def screen_reader(display, bus, *args):
    return harness.screen_reader(display, bus, IDENTIFIER, *args)


def accessible_objects(display, bus):
    return screen_reader(display, bus) or []


def wayland_requests(log, request):
    """The arguments of every `request` the program sent to the compositor, from libwayland's
    protocol log (WAYLAND_DEBUG=client): [["1280", "800"], ...]."""
    found = []
    for match in re.finditer(r"-> \w+@\d+\." + request + r"\(([^)]*)\)", log):
        found.append([arg.strip().strip('"') for arg in match.group(1).split(",")])
    return found


@pytest.fixture
def weston(home):
    if not harness.shutil.which("weston"):
        pytest.skip("Weston is needed")
    compositor = harness.Weston(home / "runtime").start()
    yield compositor
    compositor.stop()


def test_under_wayland_the_window_keeps_its_size_and_identity_and_closes_with_zero(
        weston, session_bus, start, probe, portal):
    app = start(weston, app_url=probe,
                env={"WAYLAND_DEBUG": "client", "NO_AT_BRIDGE": "0",
                     "DBUS_SESSION_BUS_ADDRESS": session_bus.address})
    try:
        report = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=60)
        assert (report["width"], report["height"], report["dpr"]) == (1280, 800, 1)
        assert app.proc.poll() is None

        log = app.stderr()
        # The compositor shows the program under its desktop entry (identifier + ".desktop").
        assert [IDENTIFIER] in wayland_requests(log, "set_app_id")
        assert ["KorVane"] in wayland_requests(log, "set_title")
        # The window asks for no less than its minimum: 800 x 600 of client area plus whatever
        # the toolkit draws around it (the title bar), as the window geometry shows.
        geometry = wayland_requests(log, "set_window_geometry")[-1]
        extra_width, extra_height = int(geometry[2]) - 1280, int(geometry[3]) - 800
        assert [str(800 + extra_width), str(600 + extra_height)] in \
            wayland_requests(log, "set_min_size")

        # A headless compositor has no seat to click with; a screen reader's user closes the
        # window the same way, through the title bar's Close button.
        harness.wait_until(lambda: (screen_reader(weston, session_bus, "--press", "Close") or
                                    {}).get("pressed"), timeout=60, interval=1,
                           message="no Close button found through the accessibility bus")
        assert app.wait_exit(timeout=30) == 0
    finally:
        # The program goes before the compositor it is drawn on.
        app.cleanup()


SIGN_IN_PAGE = """<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Sign in</title>
<script src="/__report.js"></script></head>
<body><h1>Sign in</h1>
<form method="post" action="/Identity/Account/Login">
<p><label for="user">User name</label> <input id="user" name="user" autocomplete="username"></p>
<p><label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password"></p>
<p><button type="submit">Sign in</button></p></form>
<script>
addEventListener('focusin', (e) => report({focus: e.target.id}));
addEventListener('load', () => report({loaded: document.activeElement.tagName}));
</script></body></html>"""


def test_a_screen_reader_finds_the_sign_in_form_and_tab_reaches_its_first_field(
        display, launch, portal, session_bus):
    portal.add_page("/Identity/Account/Login", SIGN_IN_PAGE)
    app = launch(app_url=portal.url("/Identity/Account/Login"),
                 env={"NO_AT_BRIDGE": "0", "DBUS_SESSION_BUS_ADDRESS": session_bus.address})
    app.wait_window()
    assert portal.wait_for_report("loaded")["loaded"] == "BODY"

    # No click: the keyboard focus is in the page from the start, so Tab reaches the first field.
    app.key("Tab")
    assert portal.wait_for_report("focus")["focus"] == "user"

    # The accessibility bus lists the program under its identifier, the toolkit's program name.
    def sign_in_form():
        objects = accessible_objects(display, session_bus)
        named = {(o["role"], o["name"]): o for o in objects}
        wanted = [("frame", "KorVane"), ("entry", "User name"), ("password text", "Password"),
                  ("push button", "Sign in")]
        return named if all(key in named for key in wanted) else None

    try:
        named = harness.wait_until(sign_in_form, timeout=60, interval=1)
    except TimeoutError:
        pytest.fail("not found through the accessibility bus: "
                    f"{accessible_objects(display, session_bus)}")
    assert "focused" in named[("entry", "User name")]["states"]
    assert "focused" not in named[("password text", "Password")]["states"]
