"""A portal that cannot be reached, as staff meet it when they start the program before the VPN or
the Wi-Fi is up, or when the portal goes away during the day: the window shows the program's own
page with a Try Again button instead of a line of error text, tries again by itself, and shows
the portal's page as soon as the portal answers, with no input. A form whose sending failed is
not sent again."""

import socket

from PIL import Image

import harness

# The Try Again button's colour on the program's own page.
BUTTON = (31, 78, 121)

# Reports each load, with the method the page was asked for by.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>portal</title></head><body>
<p>portal page</p><a id="next" href="/next">next</a>
<form method="post" action="/submit"><input type="hidden" name="amount" value="100">
<button id="send">Send</button></form>
<script>
fetch('/__report', {method: 'POST', body: JSON.stringify(
    {kind: 'load', path: location.pathname, history: history.length})});
const focus = new URLSearchParams(location.search).get('focus');
if (focus) document.getElementById(focus).focus();
</script></body></html>"""


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def serve(port):
    portal = harness.Portal(port)
    for path in ("/portal", "/next", "/submit"):
        portal.add_page(path, PAGE)
    return portal.start()


def button_centre(app):
    """Where the Try Again button shows in the client area, or None."""
    path = app.home.parent / "shot.png"
    app.screenshot(path)
    x, y, width, height = app.client_geometry()
    with Image.open(path) as image:
        client = image.convert("RGB").crop((x, y, x + width, y + height))
        pixels = client.load()
        found = [(px, py) for py in range(0, height, 3) for px in range(0, width, 3)
                 if pixels[px, py] == BUTTON]
    if len(found) < 20:
        return None
    xs = sorted(p[0] for p in found)
    ys = sorted(p[1] for p in found)
    return xs[len(xs) // 2], ys[len(ys) // 2]


def pages_shown(app):
    """How many times the program has shown its own page so far."""
    return (app.stderr() + app.stdout()).count("showing the program's own page")


def loads(portal, path):
    return [r for r in portal.reports if r.get("kind") == "load" and r.get("path") == path]


def test_portal_down_at_start_shows_its_page_once_it_answers(launch):
    port = free_port()
    app = launch(app_url=f"http://127.0.0.1:{port}/portal", env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    harness.wait_until(lambda: "cannot reach" in app.stderr(), timeout=60,
                       message="the failure was not noticed")
    # The program's own page, with its button, instead of a line of error text.
    assert harness.wait_until(lambda: button_centre(app), timeout=30)
    assert "Connection refused" not in app.stderr()

    portal = serve(port)
    try:
        # No input: the program tries again by itself (the pause is at most a minute).
        load = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=120)
        assert load["path"] == "/portal"
        [request] = [r for r in portal.requests_for("/portal") if r.method == "GET"]
        # The program loaded the address itself; no page or script asked for it.
        assert request.headers.get("sec-fetch-site") == "none"
        # The portal's page replaces the program's own once it is painted.
        assert harness.wait_until(lambda: button_centre(app) is None, timeout=30)
        assert app.proc.poll() is None
    finally:
        portal.stop()


def test_try_again_loads_the_address(launch):
    port = free_port()
    app = launch(app_url=f"http://127.0.0.1:{port}/portal", env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    # After a few failures the next automatic attempt is many seconds away. The page shown
    # after the last failure is the one clicked: the one before it may still be on the screen
    # while it is replaced.
    harness.wait_until(lambda: pages_shown(app) >= 4, timeout=90,
                       message="the program did not keep trying")
    centre = harness.wait_until(lambda: button_centre(app), timeout=30)

    portal = serve(port)
    try:
        app.click(*centre)
        load = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=60)
        assert load["path"] == "/portal"
        first = [r for r in portal.requests_for("/portal") if r.method == "GET"][0]
        # The click's navigation, not an automatic retry: the program's own loads say "none",
        # a navigation that a page started names the page's site.
        assert first.headers.get("sec-fetch-site") not in (None, "none")
    finally:
        portal.stop()


def test_portal_that_goes_away_during_the_day_comes_back_by_itself(launch):
    port = free_port()
    portal = serve(port)
    app = launch(app_url=f"http://127.0.0.1:{port}/portal?focus=next",
                 env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == "/portal")
    portal.stop()

    # The user follows a link while the portal is away.
    app.key("Return")
    harness.wait_until(lambda: "cannot reach" in app.stderr(), timeout=60,
                       message="the failure was not noticed")
    assert harness.wait_until(lambda: button_centre(app), timeout=30)

    portal = serve(port)
    try:
        load = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=120)
        assert load["path"] == "/next"
        assert app.proc.poll() is None
    finally:
        portal.stop()


def test_a_form_whose_sending_failed_is_not_sent_again(launch, portal):
    sent = []

    def submit(request):
        if request.method == "POST":
            # The server takes the form, then the connection breaks before the answer: sending
            # it again would book it twice.
            sent.append(request.body)
            return None
        return 200, {"Content-Type": "text/html; charset=utf-8"}, PAGE.encode()

    portal.add_page("/portal", PAGE, headers={"Connection": "close"})
    portal.add_route("/submit", submit)
    app = launch(app_url=portal.url("/portal?focus=send"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == "/portal")

    app.key("Return")
    load = portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == "/submit",
                                  timeout=120)
    assert load
    # The program asked for the address again, with GET; the form went once.
    requests = portal.requests_for("/submit")
    assert [r.method for r in requests] == ["POST", "GET"]
    assert sent == [b"amount=100"]
    # The GET shows how soon after the failure the program asks again; a second POST would have
    # come as soon.
    harness.holds_for(
        lambda: len([r for r in portal.requests_for("/submit") if r.method == "POST"]) == 1,
        harness.quiet_period(requests[1].time - requests[0].time),
        message="the form was sent again")


def test_a_huge_unreachable_address_makes_a_short_log_line(launch):
    # Nothing listens on the port; the address is as long as a start-up address can be.
    address = f"http://127.0.0.1:{free_port()}/" + "a" * 100_000
    app = launch(app_url=address, env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    log = harness.wait_until(lambda: "cannot reach" in app.stderr() and app.stderr(), timeout=30,
                             message="the unreachable address was not logged")
    lines = [line for line in (log + app.stdout()).splitlines() if "cannot reach" in line]
    assert lines
    for line in lines:
        assert len(line) < 1000
        assert address[:200] in line and "more bytes]" in line
