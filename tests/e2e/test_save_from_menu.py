"""What the user saves through the page's context menu ("Save Image As") is the user's own
download: it is saved in the download folder at once, with no question about a site that
downloads several files, even on a page that has used up its one download of its own."""

import struct
import zlib

import harness


def tiny_png():
    """A 2 x 2 red PNG image."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + b"\xff\0\0" * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<img id="chart" src="/files/chart.png" style="width:300px;height:300px;display:block"><script>
// The page's own download, which it may start once without asking.
addEventListener('load', () => {
  const a = document.createElement('a');
  a.href = '/files/own.txt'; a.download = 'own.txt';
  document.body.append(a); a.click();
  report({ready: true});
});
</script></body></html>"""


def test_save_image_from_the_menu_is_the_users_download(launch, portal, home, display):
    image = tiny_png()
    portal.add_page("/gallery", PAGE)
    portal.add_page("/files/chart.png", image, content_type="image/png")
    portal.add_page("/files/own.txt", "the page's own\n", content_type="text/plain",
                    headers={"Content-Disposition": 'attachment; filename="own.txt"'})
    app = launch(app_url=portal.url("/gallery"))
    app.wait_window()
    portal.wait_for_report("ready")
    downloads = home / "Downloads"
    harness.wait_until(lambda: (downloads / "own.txt").exists(), timeout=20,
                       message="the page's own download was not saved")

    # "Save Image As", the first entry of an image's menu, chosen as a user would.
    app.open_menu(150, 150)
    display.run(["xdotool", "key", "--delay", "150", "Down", "Return"])
    saved = downloads / "chart.png"
    harness.wait_until(lambda: saved.exists(), timeout=20,
                       message="the image was not saved without a question")
    assert saved.read_bytes() == image
    assert app.toplevels() == [app.window]
