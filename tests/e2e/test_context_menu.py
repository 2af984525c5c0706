"""The context menu of a link offers nothing that opens a new window: after "Open Link" comes
"Download Linked File" (a browser would offer "Open Link in New Window" there). No entry saves a
file of this computer that a page links to."""

import harness

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<a href="/files/minutes.txt" style="font-size:40px;display:block;width:400px">Minutes</a>
<script>addEventListener('load', () => report({kind: 'loaded'}));</script>
</body></html>"""


def choose(app, display, downs):
    """Chooses the entry `downs` places down the open menu and waits for the menu to go."""
    display.run(["xdotool", "key", "--delay", "150", *(["Down"] * downs), "Return"])
    harness.wait_until(lambda: not app.menus(), timeout=15, message="the context menu stayed")


def start(launch, portal, path):
    app = launch(app_url=portal.url(path))
    app.wait_window()
    portal.wait_for_report(lambda r: r.get("kind") == "loaded")
    return app


def test_link_menu_has_no_new_window_entry(launch, portal, home, display):
    portal.add_page("/links", PAGE)
    portal.add_page("/files/minutes.txt", "minutes of the meeting\n", content_type="text/plain")
    app = start(launch, portal, "/links")

    app.open_menu(60, 25)
    # The second entry, chosen with the keyboard as a user would.
    choose(app, display, 2)
    saved = home / "Downloads" / "minutes.txt"
    harness.wait_until(lambda: saved.exists(), timeout=20,
                       message="the second entry did not download the link")
    assert saved.read_text() == "minutes of the meeting\n"
    assert app.toplevels() == [app.window]


# Links to files of this computer, written as pages write them, and a link whose server sends
# the download on to one (only downloaded: opening it meets a known fault of the engine, see
# test_hostile_pages.py).
LOCAL_LINKS = ["file:///etc/passwd", "FILE:///etc/hostname", "file:/etc/hosts",
               " file:///etc/passwd"]
REDIRECTED_LINK = "/files/to-passwd"


def test_no_menu_entry_saves_a_linked_local_file(launch, portal, home, display):
    page = PAGE.replace(
        '<a href="/files/minutes.txt"',
        "\n".join(f'<a href="{href}" style="font-size:40px;display:block;width:400px;'
                  f'height:60px">L{i}</a>'
                  for i, href in enumerate(LOCAL_LINKS + [REDIRECTED_LINK])) +
        '<a href="/files/minutes.txt"')
    portal.add_page("/links", page)
    portal.add_route("/files/to-passwd",
                     lambda _r: (302, {"Location": "file:///etc/passwd"}, b""))
    portal.add_page("/files/minutes.txt", "minutes of the meeting\n", content_type="text/plain")
    app = start(launch, portal, "/links")

    # The first entries of each link's menu, chosen with the keyboard as a user would.
    for i in range(len(LOCAL_LINKS)):
        for downs in range(1, 4):
            app.key("Escape")  # No menu left open from the round before.
            app.open_menu(40, 30 + 60 * i)
            choose(app, display, downs)
    # "Download Linked File", the second entry of an ordinary link's menu.
    app.key("Escape")
    app.open_menu(40, 30 + 60 * len(LOCAL_LINKS))
    choose(app, display, 2)
    portal.wait_for_request(REDIRECTED_LINK, timeout=20)
    downloads = home / "Downloads"
    assert sorted(p.name for p in downloads.iterdir()) == []
    assert app.toplevels() == [app.window]

    # The page is still there, and the ordinary link below them downloads through the same
    # entry: the menus were driven right.
    app.key("Escape")
    app.open_menu(60, 30 + 60 * (len(LOCAL_LINKS) + 1))
    choose(app, display, 2)
    saved = downloads / "minutes.txt"
    harness.wait_until(lambda: saved.exists(), timeout=20,
                       message="the second entry did not download the real link")
    # It was chosen after all the others, so anything they saved would be here by now; only its
    # staging folder may still be on its way out.
    harness.wait_until(lambda: sorted(p.name for p in downloads.iterdir()) == ["minutes.txt"],
                       timeout=10, message=f"more than the real link: {list(downloads.iterdir())}")
