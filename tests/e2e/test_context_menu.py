"""The context menu of a link offers nothing that opens a new window: after "Open Link" comes
"Download Linked File" (a browser would offer "Open Link in New Window" there). No entry saves a
file of this computer that a page links to."""

import time

import harness

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">
<a href="/files/minutes.txt" style="font-size:40px;display:block;width:400px">Minutes</a>
</body></html>"""


def test_link_menu_has_no_new_window_entry(launch, portal, home, display):
    portal.add_page("/links", PAGE)
    portal.add_page("/files/minutes.txt", "minutes of the meeting\n", content_type="text/plain")
    app = launch(app_url=portal.url("/links"))
    app.wait_window()
    portal.wait_for_request("/links")
    time.sleep(1)

    app.click(60, 25, button=3)
    time.sleep(0.8)
    # The second entry, chosen with the keyboard as a user would.
    display.run(["xdotool", "key", "--delay", "150", "Down", "Down", "Return"])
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
    app = launch(app_url=portal.url("/links"))
    app.wait_window()
    portal.wait_for_request("/links")
    time.sleep(1)

    # The first entries of each link's menu, chosen with the keyboard as a user would.
    for i in range(len(LOCAL_LINKS)):
        for downs in range(1, 4):
            app.key("Escape")  # No menu left open from the round before.
            app.click(40, 30 + 60 * i, button=3)
            time.sleep(0.8)
            display.run(["xdotool", "key", "--delay", "150", *(["Down"] * downs), "Return"])
            time.sleep(0.8)
    # "Download Linked File", the second entry of an ordinary link's menu.
    app.key("Escape")
    app.click(40, 30 + 60 * len(LOCAL_LINKS), button=3)
    time.sleep(0.8)
    display.run(["xdotool", "key", "--delay", "150", "Down", "Down", "Return"])
    time.sleep(2)
    assert portal.requests_for(REDIRECTED_LINK), "the redirected link was not downloaded"
    downloads = home / "Downloads"
    assert sorted(p.name for p in downloads.iterdir()) == []
    assert app.toplevels() == [app.window]

    # The page is still there, and the ordinary link below them downloads through the same
    # entry: the menus were driven right.
    app.key("Escape")
    app.click(60, 30 + 60 * (len(LOCAL_LINKS) + 1), button=3)
    time.sleep(0.8)
    display.run(["xdotool", "key", "--delay", "150", "Down", "Down", "Return"])
    saved = downloads / "minutes.txt"
    harness.wait_until(lambda: saved.exists(), timeout=20,
                       message="the second entry did not download the real link")
