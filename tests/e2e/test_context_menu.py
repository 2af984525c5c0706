"""The context menu of a link offers nothing that opens a new window: after "Open Link" comes
"Download Linked File" (a browser would offer "Open Link in New Window" there)."""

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
