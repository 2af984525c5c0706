"""Downloads as the user meets them: the file arrives whole in the download folder, beside
existing files rather than over them, whatever name the server suggests, with a progress bar in
the window while it runs and a notice with a way to open it when it is done."""

import hashlib
import os
import threading
import time

from PIL import Image

import harness

PAGE_COLOUR = (255, 0, 255)
CHUNK = 64 * 1024
# The program's debug line for the question about a page's further downloads.
DOWNLOADS_QUESTION = "the question about several downloads takes answers"


def start_page(urls, gap_ms=800):
    """A page in one solid colour that asks for each of `urls` in turn. Each goes in a hidden
    frame of its own, so that a later one never cuts short an earlier one whose request a busy
    machine has not sent yet, as the page's own navigations would."""
    return f"""<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:rgb{PAGE_COLOUR}"><script>
const urls = {list(urls)!r};
urls.forEach((url, i) => setTimeout(() => {{
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = url;
  document.body.appendChild(frame);
}}, 300 + i * {gap_ms}));
</script></body></html>"""


def payload(size):
    """Bytes that differ along the file, so a lost or repeated chunk shows."""
    block = hashlib.sha256(str(size).encode()).digest() * (CHUNK // 32)
    return b"".join(bytes([i % 251]) + block[1:] for i in range(size // CHUNK))


def attachment(data, disposition, chunk_delay=0.0, gates=(), ended=None):
    """A route that sends `data` as an attachment, slowly when `chunk_delay` is set. `gates` are
    (offset, event) pairs: the sending stops at `offset` until the test sets `event`. `ended`,
    an event, is set when the sending is over, finished or broken off."""
    def handler(_request):
        def chunks():
            try:
                for offset in range(0, len(data), CHUNK):
                    for gate_offset, gate in gates:
                        if offset == gate_offset:
                            gate.wait(timeout=120)
                    yield data[offset:offset + CHUNK]
                    # The server paces a slow download on purpose.
                    time.sleep(chunk_delay)
            finally:
                if ended is not None:
                    ended.set()
        return 200, {"Content-Type": "application/octet-stream",
                     "Content-Disposition": disposition,
                     "Content-Length": str(len(data))}, chunks()
    return handler


def bottom_strip(app, height=90):
    """The bottom of the client area as the user sees it."""
    path = app.home.parent / "shot.png"
    app.screenshot(path)
    x, y, width, client_height = app.client_geometry()
    with Image.open(path) as image:
        return image.convert("RGB").crop((x, y + client_height - height, x + width,
                                          y + client_height))


def progress_extent(strip):
    """How far the filled part of a progress bar reaches across `strip`, in pixels (0: none).
    The fill is the theme's blue, which neither the page nor the notice uses."""
    rightmost = 0
    pixels = strip.load()
    for y in range(strip.height):
        for x in range(0, strip.width, 2):
            r, g, b = pixels[x, y]
            if b > 170 and r < 110 and 90 < g < 180:
                rightmost = max(rightmost, x)
    return rightmost


def page_only(strip):
    """Whether `strip` shows nothing but the page."""
    colours = strip.getcolors(maxcolors=strip.width * strip.height)
    return len(colours) == 1 and colours[0][1] == PAGE_COLOUR


def downloads_of(home):
    return sorted(os.listdir(home / "Downloads"))


def test_slow_download_shows_progress_and_arrives_beside_the_existing_file(
        launch, portal, home):
    data = payload(3 * 1024 * 1024)
    (home / "Downloads" / "report.pdf").write_bytes(b"an older report")
    # The server stops after a third and after two thirds of the file until the test has seen
    # the progress there, however slowly the test and the program run.
    third, two_thirds = threading.Event(), threading.Event()
    gates = [(len(data) // 3 // CHUNK * CHUNK, third),
             (2 * len(data) // 3 // CHUNK * CHUNK, two_thirds)]
    portal.add_route("/files/report", attachment(data, 'attachment; filename="report.pdf"',
                                                 gates=gates))
    portal.add_page("/start", start_page(["/files/report"]))
    app = launch(app_url=portal.url("/start"))
    app.wait_window()

    try:
        portal.wait_for_request("/files/report")
        first = harness.wait_until(lambda: progress_extent(bottom_strip(app)), timeout=30,
                                   message="no progress bar while the download ran")
        third.set()
        # The bar goes on to two thirds, where the server waits again.
        harness.wait_until(lambda: progress_extent(bottom_strip(app)) > first, timeout=30,
                           message="the progress bar did not advance")
    finally:
        third.set()
        two_thirds.set()

    saved = home / "Downloads" / "report (1).pdf"
    harness.wait_until(lambda: saved.exists(), timeout=30, message="the download never arrived")
    assert hashlib.sha256(saved.read_bytes()).digest() == hashlib.sha256(data).digest()
    assert (home / "Downloads" / "report.pdf").read_bytes() == b"an older report"
    # Nothing half-written or left over beside them.
    assert downloads_of(home) == ["report (1).pdf", "report.pdf"]
    # The progress bar makes way for the notice that it is done.
    harness.wait_until(lambda: progress_extent(bottom_strip(app)) == 0, timeout=10,
                       message="the progress bar stayed after the download")
    assert not page_only(bottom_strip(app))


def test_cancelled_download_leaves_nothing_behind(launch, portal, home):
    data = payload(4 * 1024 * 1024)
    # The server stops half-way until the user has cancelled, however slowly the test runs.
    half, ended = threading.Event(), threading.Event()
    portal.add_route("/files/export", attachment(data, 'attachment; filename="export.csv"',
                                                 gates=[(len(data) // 2, half)], ended=ended))
    portal.add_page("/start", start_page(["/files/export"]))
    app = launch(app_url=portal.url("/start"))
    app.wait_window()
    try:
        portal.wait_for_request("/files/export")
        harness.wait_until(lambda: progress_extent(bottom_strip(app)), timeout=30,
                           message="no progress bar while the download ran")

        app.key("alt+c")  # The progress bar's "Cancel".
        harness.wait_until(lambda: page_only(bottom_strip(app)), timeout=10,
                           message="the progress bar stayed after cancelling")
    finally:
        half.set()
    # Once the server is done sending, nothing more can arrive.
    harness.wait_until(ended.is_set, timeout=60, message="the server went on sending")
    assert downloads_of(home) == []
    assert app.proc.poll() is None


def test_finished_download_opens_with_the_default_application(launch, portal, home):
    # A stand-in for the user's PDF viewer records what it was asked to open.
    opened = home / "opened.txt"
    applications = home / ".local/share/applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\n"
        f"Exec=sh -c 'echo \"$0\" >> {opened}' %u\nMimeType=application/pdf;inode/directory;\n")
    (home / ".config" / "mimeapps.list").write_text(
        "[Default Applications]\napplication/pdf=recorder.desktop\n"
        "inode/directory=recorder.desktop\n")
    portal.add_route("/files/invoice", attachment(b"%PDF-1.4\n" + b"0" * 5000 + b"\n%%EOF\n",
                                                  'attachment; filename="invoice.pdf"'))
    portal.add_page("/start", start_page(["/files/invoice"]))
    app = launch(app_url=portal.url("/start"))
    app.wait_window()
    saved = home / "Downloads" / "invoice.pdf"
    harness.wait_until(lambda: saved.exists(), timeout=20, message="the download never arrived")
    harness.wait_until(lambda: not page_only(bottom_strip(app)), timeout=20,
                       message="no notice for the finished download")

    app.key("alt+o")  # The notice's "Open" button.
    harness.wait_until(lambda: opened.exists() and opened.read_text().strip(), timeout=10,
                       message="the file was not opened")
    app.key("alt+f")  # Its "Show in Folder" button.
    harness.wait_until(lambda: len(opened.read_text().split()) >= 2, timeout=10,
                       message="the folder was not opened")
    first, second = opened.read_text().split()[:2]
    assert first in (str(saved), saved.as_uri())
    assert second in (str(saved.parent), saved.parent.as_uri())


HOSTILE_NAMES = [
    'attachment; filename="../../.bashrc"',
    'attachment; filename="/tmp/korvane-escape"',
    "attachment; filename*=UTF-8''..%2F..%2F.profile",
    'attachment; filename="..\\\\..\\\\escape.txt"',
    'attachment; filename=".hidden"',
    'attachment; filename=".."',
    'attachment; filename="line\\nbreak.txt"',
    'attachment; filename="' + "x" * 400 + '.txt"',
]


def test_hostile_suggested_names_stay_inside_the_download_folder(launch, portal, home):
    before = {path for path in home.rglob("*")}
    bodies = {}
    urls = []
    for index, disposition in enumerate(HOSTILE_NAMES):
        body = f"file {index}\n".encode() * 100
        bodies[body] = disposition
        path = f"/files/hostile{index}"
        portal.add_route(path, attachment(body, disposition))
        urls.append(path)
    portal.add_page("/start", start_page(urls, gap_ms=600))
    app = launch(app_url=portal.url("/start"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()

    # The page starts them all on its own: the first goes, the user allows the others once the
    # question about them is on the screen.
    app.wait_for_log(DOWNLOADS_QUESTION)
    app.key("alt+a")
    downloads = home / "Downloads"
    # A download still being written sits in a hidden staging folder of the program's own until it
    # is complete; every download has arrived when there are as many entries and none of those.
    harness.wait_until(
        lambda: len(downloads_of(home)) == len(HOSTILE_NAMES)
        and not any(name.startswith(".korvane-download-") for name in downloads_of(home)),
        timeout=40, message=f"not every download arrived: {downloads_of(home)}")
    for name in downloads_of(home):
        path = downloads / name
        assert path.is_file() and not path.is_symlink()
        assert not name.startswith("."), name
        assert len(name.encode()) <= 255
        bodies.pop(path.read_bytes(), None)
    assert not bodies, f"missing or altered: {list(bodies.values())}"

    # Nothing appeared outside the download folder but the program's own data and the
    # desktop's personal spelling word list, which the spell checker sets up.
    spelling = home / ".config" / "enchant"
    escaped = [path for path in home.rglob("*") if path not in before and
               downloads not in path.parents and path != spelling and
               spelling not in path.parents and
               not any(part in (".local", ".cache", ".dbus", "runtime") for part in
                       path.relative_to(home).parts)]
    assert escaped == []
    assert not os.path.exists("/tmp/korvane-escape")
    assert not (home / ".bashrc").exists() and not (home / ".profile").exists()
