"""The portal's static files, which it lets clients keep for a week, come from the disk cache at
the next start, however the program ended: its window closed right as the page loaded, a stop
signal, or a web content process that died before the close."""

import os
import signal
import threading

import pytest

import harness

STATIC = [f"/static/file{n}.{kind}" for n, kind in enumerate(["css", "css", "js", "js", "png"])]
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Portal</title>
<link rel="stylesheet" href="/static/file0.css"><link rel="stylesheet" href="/static/file1.css">
<script src="/static/file2.js"></script><script src="/static/file3.js"></script></head>
<body><p>Portal</p><img src="/static/file4.png" alt="">
<script>addEventListener('load', () => fetch('/loaded', {keepalive: true}));</script></body></html>"""
# A one-pixel image.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e22137c8"
                    "0000000049454e44ae426082")


@pytest.fixture
def cached_portal(portal):
    portal.add_page("/portal", PAGE, headers={"Cache-Control": "no-cache"})
    portal.add_page("/loaded", "")
    kinds = {"css": "text/css", "js": "text/javascript", "png": "image/png"}
    for path in STATIC:
        kind = path.rsplit(".", 1)[1]
        body = PNG if kind == "png" else f"/* {path} */\n"
        portal.add_page(path, body, content_type=kinds[kind],
                        headers={"Cache-Control": "public, max-age=604800"})
    return portal


def static_requests(portal):
    return sum(len(portal.requests_for(path)) for path in STATIC)


def close_at_the_load(app, portal):
    app.close()


def stop_signal_at_the_load(app, portal):
    os.kill(app.pid, signal.SIGTERM)


def web_process_killed_then_closed(app, portal):
    loads = len(portal.requests_for("/loaded"))
    for pid in app.web_processes():
        os.kill(pid, signal.SIGKILL)
    # The page comes back (from the cache or not); then the window is closed.
    portal.wait_for_request("/loaded", after=loads, timeout=60)
    app.close()


@pytest.mark.parametrize("end", [close_at_the_load, stop_signal_at_the_load,
                                 web_process_killed_then_closed])
def test_static_files_come_from_the_disk_cache_at_the_next_start(launch, cached_portal, end):
    portal = cached_portal
    app = launch(app_url=portal.url("/portal"))
    app.wait_window()
    portal.wait_for_request("/loaded", timeout=60)
    assert static_requests(portal) == len(STATIC)

    end(app, portal)
    assert app.wait_exit(timeout=30) == 0

    loads = len(portal.requests_for("/loaded"))
    again = launch(app_url=portal.url("/portal"))
    again.wait_window()
    portal.wait_for_request("/loaded", after=loads, timeout=60)
    # The page itself is asked for again (it may change), its static files are not.
    assert len(portal.requests_for("/portal")) >= 2
    assert static_requests(portal) == len(STATIC)
    again.close()
    assert again.wait_exit(timeout=30) == 0


def test_loads_cut_short_by_a_navigation_leave_the_program_running(launch, portal):
    # The program follows every load to its end, including the ones that end by failing: here
    # images still on their way when the page moves on.
    # The images are held back until the next page has loaded, then sent (or found cut off).
    release = threading.Event()
    ended = []

    def slow(_request):
        release.wait(timeout=60)

        def body():
            try:
                yield PNG
            finally:
                ended.append(True)
        return 200, {"Content-Type": "image/png", "Content-Length": str(len(PNG))}, body()

    portal.add_route("/slow.png", slow)
    portal.add_page("/first", """<!DOCTYPE html><html><body>
<img src="/slow.png?1" alt=""><img src="/slow.png?2" alt="">
<script>setTimeout(() => { location.href = '/second'; }, 300);</script></body></html>""")
    portal.add_page("/second", """<!DOCTYPE html><html><body>second
<script>addEventListener('load', () => fetch('/loaded'));</script></body></html>""")
    portal.add_page("/loaded", "")
    app = launch(app_url=portal.url("/first"))
    app.wait_window()
    portal.wait_for_request("/loaded", timeout=60)
    # The images were on their way when the page moved on.
    assert portal.requests_for("/slow.png") and not ended
    release.set()
    # The cut loads' ends arrive; the program goes on and closes as usual.
    harness.wait_until(lambda: len(ended) >= len(portal.requests_for("/slow.png")), timeout=30,
                       message="the held images were not sent")
    assert app.proc.poll() is None
    app.close()
    assert app.wait_exit(timeout=30) == 0


@pytest.mark.parametrize("bus", ["session bus", "no session bus"])
def test_a_start_right_after_a_close_opens_its_window(launch, cached_portal, home, bus):
    # The copy that is ending still lets the engine write; a new start must not hand over to it
    # (on the bus) nor give up because of its lock (without one).
    env = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={home}/no-bus"} if bus == "no session bus" \
        else {}
    portal = cached_portal
    app = launch(app_url=portal.url("/portal"), env=env)
    app.wait_window()
    portal.wait_for_request("/loaded", timeout=60)
    app.close()
    harness.wait_until(lambda: not app.toplevels(), timeout=15, message="the window stayed")

    again = launch(app_url=portal.url("/portal"), home=home, env=env)
    again.wait_window(timeout=60)
    portal.wait_for_request("/loaded", after=1, timeout=60)
    assert app.wait_exit(timeout=30) == 0
    again.close()
    assert again.wait_exit(timeout=30) == 0


def cache_base_missing(home):
    (home / ".cache").rmdir()


def cache_folder_open_to_others(home):
    # As an earlier version left it.
    folder = home / ".cache" / "com.korvane.business.desktop"
    folder.mkdir()
    os.chmod(folder, 0o755)


@pytest.mark.parametrize("before", [cache_base_missing, cache_folder_open_to_others])
def test_the_disk_cache_is_private_to_the_user(launch, cached_portal, home, before):
    before(home)
    portal = cached_portal
    app = launch(app_url=portal.url("/portal"))
    app.wait_window()
    portal.wait_for_request("/loaded", timeout=60)
    app.close()
    assert app.wait_exit(timeout=30) == 0

    folder = home / ".cache" / "com.korvane.business.desktop"
    # The engine did keep the static files there (the positive control)...
    assert any(path.is_file() for path in folder.rglob("*"))
    # ...and nobody else can read them: the folder is open to its owner alone.
    assert folder.stat().st_mode & 0o777 == 0o700
    if before is cache_base_missing:
        assert (home / ".cache").stat().st_mode & 0o777 == 0o700
