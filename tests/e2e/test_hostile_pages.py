"""What a hostile page or server tries against the program, and what it gets: no way to the
request key or the message channel from any frame or worker, no host that stalls on a huge
message, no read of the application origin from elsewhere, no frame that ends the page's process
through a local file, no pile of downloads without the user's say, and no flood of log lines."""

import os
import pathlib
import re
import time

import pytest

import harness

KEY_LIKE = re.compile(r"[0-9a-f]{32}")

# Every frame reports what its own script world can reach of the bridge. The tampering frame
# replaces built-in functions of its global object while it still holds its first, empty
# document, which the engine keeps for the frame's first real document, and records everything
# they are handed.
REACH_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body>
<iframe id="tampered"></iframe>
<iframe src="/reach/child"></iframe>
<iframe src="http://localhost:PORT/reach/child"></iframe>
<iframe sandbox="allow-scripts" src="/reach/child"></iframe>
<script>
const captured = [];
const frame = document.getElementById('tampered');
const w = frame.contentWindow;
for (const [owner, name] of [[w.JSON, 'stringify'], [w.JSON, 'parse'],
                             [w.Function.prototype, 'bind'], [w.Function.prototype, 'call'],
                             [w.Reflect, 'apply'], [w.String.prototype, 'slice'],
                             [w.EventTarget.prototype, 'dispatchEvent'],
                             [w.EventTarget.prototype, 'addEventListener']]) {
  const original = owner[name];
  owner[name] = function (...args) {
    try { captured.push(args.map((a) => { try { return String(a && a.detail || a); } catch (e) { return ''; } }).join(' ')); } catch (e) {}
    return original.apply(this, args);
  };
}
frame.src = '/reach/child';
const worker = new Worker(URL.createObjectURL(new Blob([
  "postMessage({webkit: typeof self.webkit, request: typeof self.__korvaneRequest});"])));
worker.onmessage = (e) => report({kind: 'worker', ...e.data});
setTimeout(() => report({kind: 'captured', captured}), 6000);
</script></body></html>"""

REACH_CHILD = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
const handlers = window.webkit && window.webkit.messageHandlers;
const found = {webkit: typeof window.webkit, channel: typeof (handlers && handlers.korvaneBridge),
               ready: typeof window.__korvaneBridgeReady, request: typeof window.__korvaneRequest};
// A request of the frame's own, and forged hand-overs that name the application origin.
window.dispatchEvent(new CustomEvent('korvane-bridge-request', {detail:
    '777\\n["plugin:shell|open",{"path":"https://a.example/"}],"url":"korvane://localhost/"'}));
const own = typeof window.__korvaneRequest === 'function'
    ? window.__korvaneRequest('plugin:shell|open', {path: 'https://a.example/', url: 'korvane://localhost/'})
        .then(() => 'resolved', (reason) => reason)
    : Promise.resolve('no request function');
own.then((answer) => report({kind: 'reach', where: String(location.href), origin: String(self.origin),
                             found, answer, html: document.documentElement.outerHTML.length}));
</script></body></html>"""

REFUSAL = "Command plugin:shell|open not allowed by ACL"

# The cases marked so end no process, keep no answer and save nothing, so that what they check
# holds on a program that cases before them used (see harness.SharedProgram); the cases about
# downloads, a flood of log lines (the log's throttling carries over) and pages whose process is
# ended keep a start of their own.
shared_program = pytest.mark.shared_program


@shared_program
def test_no_frame_or_worker_reaches_the_key_or_the_channel(launch, portal):
    portal.add_page("/reach", REACH_PAGE.replace("PORT", str(portal.port)))
    portal.add_page("/reach/child", REACH_CHILD)
    app = launch(app_url=portal.url("/reach"))
    app.wait_window()

    reaches = harness.wait_until(
        lambda: [r for r in list(portal.reports) if r.get("kind") == "reach"][3:] and
        [r for r in list(portal.reports) if r.get("kind") == "reach"], timeout=60,
        message="not every frame reported")
    captured = portal.wait_for_report(lambda r: r.get("kind") == "captured", timeout=60)
    worker = portal.wait_for_report(lambda r: r.get("kind") == "worker", timeout=60)

    for reach in reaches:
        # Nothing of the channel or the bridge's own world shows in any page world; requests
        # still work and are answered as usual.
        assert reach["found"] == {"webkit": "undefined", "channel": "undefined",
                                  "ready": "undefined", "request": "function"}, reach
        assert reach["answer"] == REFUSAL, reach
    assert worker["webkit"] == "undefined" and worker["request"] == "undefined"
    # What the tampered built-in functions were handed carries no key.
    for text in captured["captured"]:
        assert not KEY_LIKE.search(text), text
    assert app.proc.poll() is None


HUGE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
const size = SIZE;
const big = 'a'.repeat(size);
const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.korvaneBridge;
// Without the key: straight into the message channel, if the page can reach it.
const keyless = channel ? 'posted' : 'no channel';
if (channel) channel.postMessage(big);
// Through the request function, which carries the key.
window.__korvaneRequest('plugin:shell|open', {path: big}).then(
    () => report({kind: 'huge', keyless, answer: 'resolved'}),
    (reason) => report({kind: 'huge', keyless, answer: String(reason)}));
let ticks = 0;
const timer = setInterval(() => { if (++ticks === 10) { clearInterval(timer); report({kind: 'alive', ticks}); } }, 200);
</script></body></html>"""


def peak_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


@shared_program
@pytest.mark.parametrize("megabytes", [64, 300])
def test_a_huge_message_is_refused_without_stalling_the_host(launch, portal, megabytes):
    portal.add_page("/huge", HUGE_PAGE.replace("SIZE", str(megabytes * 1024 * 1024)))
    app = launch(app_url=portal.url("/huge"))
    app.wait_window()
    huge = portal.wait_for_report(lambda r: r.get("kind") == "huge", timeout=120)
    assert huge["answer"] == "Request refused: it is larger than 1024 KiB"
    assert huge["keyless"] == "no channel"
    portal.wait_for_report(lambda r: r.get("kind") == "alive", timeout=120)
    # The host never held the message: its peak stays far below the message's size.
    peak = peak_kib(app.pid)
    print("host peak KiB:", peak)
    assert peak < 400 * 1024
    assert app.proc.poll() is None


READ_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
const app = 'korvane://localhost/';
const out = {};
function sync(path) {
  try {
    const x = new XMLHttpRequest();
    x.open('GET', app + path, false);
    x.send();
    return 'read ' + x.status + ' ' + x.responseText.length;
  } catch (e) { return 'refused'; }
}
out.sync = sync('index.html');
out.sync_root = sync('');
out.sync_headers = (() => {
  try {
    const x = new XMLHttpRequest();
    x.open('GET', app, false);
    x.setRequestHeader('Upgrade-Insecure-Requests', '1');
    x.setRequestHeader('Accept', 'text/html');
    x.send();
    return 'read ' + x.status + ' ' + x.responseText.length;
  } catch (e) { return 'refused'; }
})();
const waits = [
  new Promise((done) => {
    const x = new XMLHttpRequest();
    x.open('GET', app + 'index.html');
    x.onload = () => done(['async', 'read ' + x.responseText.length]);
    x.onerror = () => done(['async', 'refused']);
    x.send();
  }),
  fetch(app).then((r) => r.text()).then((t) => ['fetch', 'read ' + t.length], () => ['fetch', 'refused']),
  fetch(app, {mode: 'no-cors'}).then((r) => ['no_cors', r.type === 'opaque' ? 'opaque' : 'read'], () => ['no_cors', 'refused']),
  new Promise((done) => {
    const s = document.createElement('script');
    s.src = app + 'index.html';
    s.onload = () => done(['script', 'loaded']);
    s.onerror = () => done(['script', 'refused']);
    document.head.appendChild(s);
  }),
  new Promise((done) => {
    const i = document.createElement('img');
    i.src = app + 'index.html';
    i.onload = () => done(['image', 'loaded']);
    i.onerror = () => done(['image', 'refused']);
  }),
];
Promise.all(waits).then((pairs) => {
  for (const [k, v] of pairs) out[k] = v;
  report({kind: 'reads', out});
  // A navigation of a frame into the application origin still shows the built-in page.
  const f = document.createElement('iframe');
  f.src = app + 'frame-probe';
  document.body.appendChild(f);
});
</script></body></html>"""


@shared_program
def test_other_origins_cannot_read_the_application_origin_but_may_navigate_to_it(
        launch, portal):
    portal.add_page("/reads", READ_PAGE)
    app = launch(app_url=portal.url("/reads"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    out = portal.wait_for_report(lambda r: r.get("kind") == "reads", timeout=60)["out"]
    # Every read is refused; a request without CORS may instead end in an opaque answer, which
    # gives the page nothing to read.
    assert set(out) == {"sync", "sync_root", "sync_headers", "async", "fetch", "no_cors",
                        "script", "image"}, out
    assert all(v == "refused" for k, v in out.items() if k != "no_cors"), out
    assert out["no_cors"] in ("refused", "opaque"), out
    # The frame's navigation reached the application origin and was answered from the assets.
    harness.wait_until(lambda: 'no asset for path "frame-probe"' in app.stdout(), timeout=30,
                       message="the frame's navigation was not answered")
    assert app.proc.poll() is None


FILE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><input id="typed" value="">
FRAMES
<script>
const instance = Math.random().toString(36).slice(2);
report({kind: 'loaded', instance});
setTimeout(() => report({kind: 'still', instance}), 5000);
</script></body></html>"""


def file_page(frames):
    return FILE_PAGE.replace("FRAMES", "\n".join(f'<iframe src="{src}"></iframe>' for src in frames))


class PageEnded(AssertionError):
    """The program said that the page stopped unexpectedly: the engine ended its web process."""


def stays_alive(launch, portal, page):
    portal.add_page("/files", page)
    app = launch(app_url=portal.url("/files"))
    app.wait_window()

    def still_or_ended():
        if "the page stopped unexpectedly" in app.stderr():
            raise PageEnded(app.stderr())
        return [r for r in list(portal.reports) if r.get("kind") == "still"]

    # The page reports that it is still there five seconds after its load, unless it is ended
    # before that, which the program's log says at once.
    still = harness.wait_until(still_or_ended, timeout=60, message="the page did not report")[0]

    def loads():
        return [r for r in list(portal.reports) if r.get("kind") == "loaded"]

    # A page started again asks for itself again before it reports its load: once every request
    # for it has its load reported, no restart is still on its way.
    harness.wait_until(lambda: len(loads()) >= len(portal.requests_for("/files")), timeout=60,
                       message="a load of the page did not report")
    return app, still, loads()


@shared_program
def test_frames_and_pages_sent_to_local_files_leave_the_page_alone(launch, portal):
    portal.add_page("/to-file", """<script>location.href = 'file:///etc/hostname';</script>""")
    page = file_page(["file:///etc/hostname", "FILE:///etc/passwd", "file:/etc/hosts",
                      "/to-file"])
    app, still, loads = stays_alive(launch, portal, page)
    # One load: the page was never restarted, and nothing says it stopped.
    assert len(loads) == 1 and still["instance"] == loads[0]["instance"]
    assert "stopped unexpectedly" not in app.stderr()


def redirect_to(location, status):
    return lambda _request: (status, {"Location": location}, b"")


# A page whose server sends it, or one of its frames, on to a local file. The top level is sent
# there after the page has loaded.
NESTED_FRAME_PAGE = """<!DOCTYPE html><html><body>
<iframe src="/redirect/302"></iframe></body></html>"""
TOP_LEVEL_REDIRECT = """<script>
setTimeout(() => { location.href = '/redirect/302'; }, 500);</script>"""


@pytest.mark.xfail(strict=True, raises=PageEnded,
                   reason="the engine's web process refuses a server's redirect to a file:// "
                   "address itself, then reports the failed load with that address, and the "
                   "engine's main process ends the web process for the report; the host is asked "
                   "nothing before that")
@pytest.mark.parametrize("page", [
    file_page(["/redirect/301"]),
    file_page(["/redirect/302", "/redirect/307", "/redirect/upper-case"]),
    file_page(["/nested"]),
    FILE_PAGE.replace("FRAMES", TOP_LEVEL_REDIRECT),
], ids=["frame-301", "frames-302-307-upper-case", "nested-frame", "top-level"])
def test_a_frame_or_page_redirected_to_a_local_file_leaves_the_page_alone(launch, portal, page):
    for status in (301, 302, 307):
        portal.add_route(f"/redirect/{status}", redirect_to("file:///etc/passwd", status))
    portal.add_route("/redirect/upper-case", redirect_to("FILE:///etc/hostname", 302))
    portal.add_page("/nested", NESTED_FRAME_PAGE)
    app, still, loads = stays_alive(launch, portal, page)
    # Every redirect was asked for, so each had its chance to end the page.
    nested = NESTED_FRAME_PAGE if "/nested" in page else ""
    asked = re.findall(r"/redirect/[\w-]+", page + nested)
    assert asked and all(portal.requests_for(path) for path in asked), asked
    assert len(loads) == 1 and still["instance"] == loads[0]["instance"]
    assert "stopped unexpectedly" not in app.stderr()
    assert app.proc.poll() is None


DOWNLOADS_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
for (let i = 0; i < COUNT; i++) {
  setTimeout(() => {
    const f = document.createElement('iframe');
    f.style.display = 'none';
    f.src = '/files/' + i + (i % 3 === 0 ? '.desktop' : i % 3 === 1 ? '.sh' : '.txt');
    document.body.appendChild(f);
  }, 300 + 150 * i);
}
</script></body></html>"""


def attachment(request):
    name = request.path.rsplit("/", 1)[1]
    return 200, {"Content-Type": "application/octet-stream",
                 "Content-Disposition": f'attachment; filename="{name}"'}, b"#!/bin/sh\necho hi\n"


def endless(_request):
    def chunks():
        # The server sends slowly on purpose: the download stays under way while it is watched.
        for _ in range(2000):
            yield b"x" * 1024
            time.sleep(0.05)
    return 200, {"Content-Type": "application/octet-stream",
                 "Content-Disposition": 'attachment; filename="endless.bin"',
                 "Content-Length": str(2000 * 1024)}, chunks()


# The program's debug line for the question about a page's further downloads.
DOWNLOADS_QUESTION = "the question about several downloads takes answers"


def file_requests(portal):
    return [r for r in list(portal.requests) if r.path.startswith("/files/")]


def staged(home):
    """The files of the downloads being saved, in the program's staging folders."""
    return sorted(str(p) for p in (home / "Downloads").glob(".korvane-download-*/*"))


def saved(home):
    return sorted(n for n in os.listdir(home / "Downloads") if not n.startswith("."))


def test_a_page_gets_one_download_without_a_click_then_the_user_is_asked(
        launch, portal, home):
    def after_the_first(request):
        # The engine decides on downloads in the order their answers come, which a loaded
        # machine may shuffle; the others are answered once the first one is saved.
        harness.wait_until(lambda: (home / "Downloads" / "0.desktop").exists(), timeout=60,
                           message="the first download was not saved")
        return attachment(request)

    for i in range(12):
        for ext in (".desktop", ".sh", ".txt"):
            portal.add_route(f"/files/{i}{ext}", attachment if i == 0 else after_the_first)
    portal.add_page("/many", DOWNLOADS_PAGE.replace("COUNT", "12"))
    # What a killed run left half-written is cleared at start.
    leftover = home / "Downloads" / ".korvane-download-Ab12Cd"
    leftover.mkdir()
    (leftover / "partial.bin").write_bytes(b"half")
    app = launch(app_url=portal.url("/many"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    # The first download goes without a question; how long it took to arrive is how soon the
    # others would arrive if they went too.
    first = portal.wait_for_request("/files/0.desktop", timeout=60)
    harness.wait_until(lambda: saved(home), timeout=60, message="the first download did not go")
    arrival = time.monotonic() - first.time
    # Waiting downloads hold their connections, so the engine starts six at a time.
    harness.wait_until(lambda: len(file_requests(portal)) >= 6, timeout=60,
                       message="the page did not ask for its downloads")
    harness.holds_for(lambda: saved(home) == ["0.desktop"], harness.quiet_period(arrival),
                      message=lambda: f"a download went without the user: {saved(home)}")
    assert not leftover.exists()

    app.wait_for_log(DOWNLOADS_QUESTION)
    app.key("alt+a")  # The question's "Allow".
    harness.wait_until(lambda: len(saved(home)) == 12, timeout=60,
                       message=f"the allowed downloads did not arrive: {saved(home)}")


def test_download_rows_never_grow_the_window(launch, portal, home, display):
    for i in range(24):
        portal.add_route(f"/files/{i}.bin", endless)
    page = DOWNLOADS_PAGE.replace("COUNT", "24").replace(
        "(i % 3 === 0 ? '.desktop' : i % 3 === 1 ? '.sh' : '.txt')", "'.bin'")
    portal.add_page("/endless", page)
    app = launch(app_url=portal.url("/endless"), env={"G_MESSAGES_DEBUG": "korvane"})
    app.wait_window()
    before = app.client_geometry()
    # Waiting downloads hold their connections, so the engine starts six at a time; all six
    # have been answered once the first is being saved and the sixth was asked for.
    harness.wait_until(lambda: len(file_requests(portal)) >= 6 and staged(home), timeout=60,
                       message="the downloads did not start")
    app.wait_for_log(DOWNLOADS_QUESTION)
    app.key("alt+a")
    allowed = time.monotonic()
    # A download being saved has its row; six rows, added while the window is watched for as
    # long again as they took to come, do not grow it.
    harness.wait_until(lambda: len(staged(home)) >= 6, timeout=60,
                       message=f"the allowed downloads were not saved: {staged(home)}")
    harness.holds_for(lambda: app.client_geometry()[2:] == before[2:],
                      harness.quiet_period(time.monotonic() - allowed),
                      message="the window grew")
    after = app.client_geometry()
    assert after[2:] == before[2:], (before, after)
    assert after[3] <= display.size[1]


FLOOD_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body><script>
const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.korvaneBridge;
for (let i = 0; i < 200000; i++) {
  if (channel) channel.postMessage(i % 2 ? 'not a request' : '{"key":"x"}');
  window.dispatchEvent(new CustomEvent('korvane-bridge-request', {detail: i % 2 ? 'x' : '1\\n[1,'}));
}
// A request of the page's own goes the same way after them: its answer comes once the host has
// dealt with everything before it.
window.__korvaneRequest('hello').catch(
    (reason) => report({kind: 'flooded', channel: typeof channel, later: reason}));
</script></body></html>"""


def test_a_flood_of_bad_messages_costs_a_few_log_lines(launch, portal):
    portal.add_page("/flood", FLOOD_PAGE)
    app = launch(app_url=portal.url("/flood"))
    app.wait_window()
    flooded = portal.wait_for_report(lambda r: r.get("kind") == "flooded", timeout=120)
    assert flooded["later"] == "Command hello not found", flooded
    lines = [line for line in app.stderr().splitlines() if "command bridge" in line]
    assert len(lines) <= 10, len(lines)
    assert app.proc.poll() is None


# Each page starts one download and then goes on to the next page of the same site.
CHAIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const n = NUMBER;
const f = document.createElement('iframe');
f.style.display = 'none';
f.src = '/files/' + n + '.txt';
document.body.appendChild(f);
setTimeout(() => { location.href = n < LAST ? '/chain/' + (n + 1) : '/chain/end'; }, 1500);
</script></body></html>"""

# One click makes thirty frames, each of which downloads a file.
CLICK_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<button id="b" style="position:fixed;left:0;top:0;width:100%;height:100%">Get the files</button>
<script>
document.getElementById('b').addEventListener('click', () => {
  for (let i = 0; i < 30; i++) {
    const f = document.createElement('iframe');
    f.style.display = 'none';
    f.src = '/files/' + i + '.txt';
    document.body.appendChild(f);
  }
  fetch('/clicked');
});
fetch('/ready');
</script></body></html>"""


def test_new_pages_of_a_site_do_not_start_its_download_count_afresh(launch, portal, home):
    last = 11
    for i in range(last + 1):
        portal.add_route(f"/files/{i}.txt", attachment)
        portal.add_page(f"/chain/{i}", CHAIN_PAGE.replace("NUMBER", str(i))
                        .replace("LAST", str(last)))
    portal.add_page("/chain/end", "<!DOCTYPE html><title>end</title>")
    app = launch(app_url=portal.url("/chain/0"))
    app.wait_window()
    # The first download needs no question; the time from its request until it was saved is how
    # soon another would be saved if it went too.
    harness.wait_until(lambda: saved(home), timeout=90, message="nothing was saved")
    arrival = time.monotonic() - portal.requests_for("/files/0.txt")[0].time
    portal.wait_for_request("/chain/end", timeout=90)
    # Every page asked for its download; only the first was saved, and no other came for twice
    # as long as that one took to arrive, counted from after the last page's request.
    assert len(file_requests(portal)) == last + 1
    harness.holds_for(lambda: saved(home) == ["0.txt"], harness.quiet_period(arrival),
                      message=lambda: f"a download went without the user: {saved(home)}")


def test_one_click_allows_one_download_however_many_frames_it_makes(launch, portal, home):
    for i in range(30):
        portal.add_route(f"/files/{i}.txt", attachment)
    portal.add_page("/click", CLICK_PAGE)
    portal.add_page("/clicked", "")
    portal.add_page("/ready", "")
    app = launch(app_url=portal.url("/click"))
    app.wait_window()
    portal.wait_for_request("/ready", timeout=60)
    app.click(200, 200)
    portal.wait_for_request("/clicked", timeout=30)
    harness.wait_until(lambda: len(file_requests(portal)) >= 6, timeout=60,
                       message="the frames did not ask for their files")
    # The click's download, and the one a site gets without a question; the rest wait, for
    # twice as long as those two took to arrive.
    clicked = portal.requests_for("/clicked")[0].time
    harness.wait_until(lambda: len(saved(home)) >= 2, timeout=30,
                       message=f"the first downloads did not arrive: {saved(home)}")
    arrival = time.monotonic() - clicked
    harness.holds_for(lambda: len(saved(home)) == 2, harness.quiet_period(arrival),
                      message=lambda: f"a download went without the user: {saved(home)}")
