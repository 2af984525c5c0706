"""When the web content process dies, the window says so and loads the portal page again, at
most three times within a minute; then it stops, says so, and lets the user try again. The
program itself keeps running throughout."""

import os
import signal
import threading
import time

from PIL import Image

import harness

PAGE_COLOUR = (0, 160, 0)
PAGE = f"""<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head>
<body style="margin:0;background:rgb{PAGE_COLOUR}">portal page
<script>addEventListener('load', () => report({{kind: 'loaded'}}));</script></body></html>"""


def kill_web_content(app):
    for pid in harness.wait_until(app.web_processes, timeout=15,
                                  message="no web content process"):
        os.kill(pid, signal.SIGKILL)


def wait_loaded(portal, count):
    """Waits until the page has loaded `count` times."""
    harness.wait_until(lambda: len([r for r in list(portal.reports)
                                    if r.get("kind") == "loaded"]) >= count,
                       timeout=30, message=f"the page did not load {count} times")


def notice_shown(app, height=40):
    """Whether something other than the page shows along the bottom of the client area."""
    path = app.home.parent / "shot.png"
    app.screenshot(path)
    x, y, width, client_height = app.client_geometry()
    with Image.open(path) as image:
        strip = image.convert("RGB").crop((x, y + client_height - height, x + width,
                                           y + client_height))
    return any(colour != PAGE_COLOUR for _count, colour in strip.getcolors(maxcolors=1 << 20))


def test_killed_web_content_reloads_the_page_three_times_then_stops(launch, portal):
    portal.add_page("/portal", PAGE)
    app = launch(app_url=portal.url("/portal"))
    app.wait_window()
    wait_loaded(portal, 1)
    # Once the page shows in the middle of the window, its bottom shows too.
    harness.wait_until(lambda: app.pixel(app.client_geometry()[2] // 2,
                                         app.client_geometry()[3] // 2) == PAGE_COLOUR,
                       timeout=20, message="the page was not shown")
    assert not notice_shown(app)

    # How long each reload took to reach the server after its crash.
    reloads = []
    for crash in range(1, 4):
        killed = time.monotonic()
        kill_web_content(app)
        reloads.append(portal.wait_for_request("/portal", after=crash, timeout=20).time - killed)
        assert app.proc.poll() is None
        assert harness.wait_until(lambda: notice_shown(app), timeout=5)
        wait_loaded(portal, crash + 1)

    # A fourth crash within the minute: no more reloads, but a notice and a running program.
    # The reloads above show how soon one would have come.
    kill_web_content(app)
    harness.wait_until(lambda: "is not loaded again automatically" in app.stderr(), timeout=20,
                       message="the fourth crash was not noticed")
    harness.holds_for(lambda: len(portal.requests_for("/portal")) == 4,
                      harness.quiet_period(*reloads),
                      message="the page was loaded again after the fourth crash")
    assert app.proc.poll() is None
    assert notice_shown(app)
    assert app.title() == "KorVane"

    # The user can still ask for the page: the notice's "Try Again".
    app.key("alt+t")
    portal.wait_for_request("/portal", after=4, timeout=20)


def test_a_web_process_that_ends_before_any_page_showed_brings_the_page_still(launch, portal):
    answered = []
    killed = threading.Event()

    def slow_first(request):
        # The first answer comes only after the web process was ended, while nothing is shown.
        if not answered:
            answered.append(request)
            killed.wait(timeout=60)
        return 200, {"Content-Type": "text/html; charset=utf-8"}, PAGE.encode()

    portal.add_route("/portal", slow_first)
    app = launch(app_url=portal.url("/portal"))
    app.wait_window()
    portal.wait_for_request("/portal")
    kill_web_content(app)
    killed.set()

    # The window goes on to the address it was on its way to instead of staying blank.
    portal.wait_for_request("/portal", after=1, timeout=30)
    assert app.proc.poll() is None
