"""What pages may do through the command bridge, as a user and a page meet it: a click on a link
meant for a new window is cancelled and its open request refused, so nothing opens; other clicks
are left to the window; window.open gives nothing; commands are refused with their texts; a request
without the run's key gets no answer; and a flood of requests leaves no memory behind."""

import json
import pathlib
import re
import time

import pytest

import harness

# The cases marked so leave nothing behind that another case could meet, so that they may run on
# a program other cases used (see harness.SharedProgram). Two cases keep a start of their own:
# the forged key's, as the program writes only a few of its bridge warnings in a while, so that an
# earlier case's could hide this one's, and the flood's, as memory that earlier cases leave to be
# collected would shrink while it measures.
shared_program = pytest.mark.shared_program

REFUSAL = "Command plugin:shell|open not allowed by ACL"

# Reports every click twice: when it starts (capture, on the window) and when it has bubbled
# through the body (with whether its default action was cancelled), every unhandled rejection
# with its reason, and the layout of the boxes once loaded. `instance` tells one load of the page
# from another.
PAGE_HEAD = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>links</title>
<script src="/__report.js"></script>
<style>
body { margin: 0; font: 14px sans-serif; }
.box { position: absolute; left: 20px; width: 360px; height: 36px; display: block;
       background: #dde; }
</style>
<script>
const instance = Math.random().toString(36).slice(2);
const frame = window === window.top ? 'top' : 'child';
function idOf(target) {
  for (let node = target; node; node = node.parentElement) {
    if (node.id) return node.id;
  }
  return null;
}
addEventListener('unhandledrejection', (e) => report({
  kind: 'rejection', frame, instance,
  reason: typeof e.reason === 'string' ? e.reason : 'not text: ' + String(e.reason)}));
addEventListener('click', (e) => report({kind: 'click-start', id: idOf(e.target), frame,
                                         instance}), true);
addEventListener('click', (e) => report({kind: 'click-end', id: idOf(e.target), frame, instance,
                                         prevented: e.defaultPrevented}), false);
addEventListener('load', () => {
  const rects = {};
  for (const el of document.querySelectorAll('[id]')) {
    const r = el.getBoundingClientRect();
    rects[el.id] = [r.left, r.top, r.width, r.height];
  }
  report({kind: 'layout', frame, instance, path: location.pathname, rects});
});
</script></head><body>
"""


def box(top, inner):
    """`inner`, an element of class "box", placed `top` pixels from the top of the page."""
    if ' style="' in inner:
        return inner.replace(' style="', f' style="top:{top}px;', 1)
    return inner.replace(' class="box"', f' class="box" style="top:{top}px"', 1)


def routed_page(port):
    base = f"http://127.0.0.1:{port}"
    boxes = [
        f'<a id="https-blank" class="box" href="https://127.0.0.1:{port}/target/https" '
        'target="_blank">https, _blank</a>',
        f'<a id="http-blank" class="box" href="{base}/target/http" target="_blank">'
        'http, _blank</a>',
        f'<a id="anchor-around" class="box" href="{base}/target/inside" target="_blank">'
        '<span id="inside">a span inside the anchor</span></a>',
        '<a id="relative" class="box" href="/target/relative" target="_blank">relative</a>',
        f'<a id="prevent-only" class="box" href="{base}/target/prevent" target="_blank">'
        'page cancels the default</a>',
        '<a id="mailto" class="box" href="mailto:someone@example.org" target="_blank">mail</a>',
        '<a id="tel" class="box" href="tel:+4930123456" target="_blank">phone</a>',
        '<iframe id="frame" class="box" src="/frame" style="height:60px;border:0"></iframe>',
    ]
    body = "\n".join(box(10 + 50 * i, b) for i, b in enumerate(boxes))
    script = """<script>
document.getElementById('prevent-only').addEventListener('click', (e) => e.preventDefault());
</script>"""
    return PAGE_HEAD + body + script + "</body></html>"


def frame_page(port):
    return PAGE_HEAD + box(5, f'<a id="framed" class="box" href="http://127.0.0.1:{port}'
                              '/target/framed" target="_blank">in a frame</a>') + "</body></html>"


def unrouted_page(port):
    base = f"http://127.0.0.1:{port}"
    boxes = [
        f'<a id="upper-blank" class="box" href="{base}/target/upper" target="_BLANK">_BLANK</a>',
        f'<a id="named" class="box" href="{base}/target/named" target="elsewhere">named</a>',
        '<a id="ftp" class="box" href="ftp://127.0.0.1/target/ftp" target="_blank">ftp</a>',
        '<a id="no-href" class="box" target="_blank">no href</a>',
        f'<a id="stopped" class="box" href="{base}/target/stopped" target="_blank">'
        'page stops the click</a>',
        '<p id="plain" class="box">not a link</p>',
        # The positive control: a link the window's script routes, whose open request is
        # refused.
        f'<a id="routed" class="box" href="{base}/target/routed" target="_blank">routed</a>',
    ]
    body = "\n".join(box(10 + 50 * i, b) for i, b in enumerate(boxes))
    script = """<script>
document.getElementById('stopped').addEventListener('click', (e) => e.stopPropagation());
</script>"""
    return PAGE_HEAD + body + script + "</body></html>"


def navigating_page(port):
    base = f"http://127.0.0.1:{port}"
    boxes = [
        f'<a id="self" class="box" href="{base}/nav/self" target="_self">_self</a>',
        f'<a id="no-target" class="box" href="{base}/nav/no-target">no target</a>',
        '<p id="nest" class="box"></p>',
    ]
    body = "\n".join(box(10 + 50 * i, b) for i, b in enumerate(boxes))
    # Nested anchors cannot be written in markup; they are built. The outer one would qualify,
    # the inner one, which decides, does not.
    script = f"""<script>
const outer = document.createElement('a');
outer.href = '{base}/target/outer';
outer.target = '_blank';
const inner = document.createElement('a');
inner.href = '{base}/nav/inner';
inner.id = 'inner';
inner.textContent = 'inner anchor';
inner.style.display = 'block';
inner.style.height = '36px';
outer.appendChild(inner);
document.getElementById('nest').appendChild(outer);
</script>"""
    return PAGE_HEAD + body + script + "</body></html>"


def reports(portal, kind, **match):
    return [r for r in list(portal.reports) if isinstance(r, dict) and r.get("kind") == kind
            and all(r.get(k) == v for k, v in match.items())]


def layout(portal, frame="top", path=None):
    def found(r):
        return r.get("kind") == "layout" and r.get("frame") == frame and \
            (path is None or r.get("path") == path)
    return portal.wait_for_report(found, timeout=60)


def click_box(app, rect, offset=(0, 0)):
    x, y, w, h = rect
    app.click(int(offset[0] + x + min(w / 2, 60)), int(offset[1] + y + h / 2))


def target_requests(portal):
    return sorted({r.path for r in list(portal.requests) if r.path.startswith("/target/")})


def open_app(launch, portal, path):
    app = launch(app_url=portal.url(path))
    app.wait_window()
    return app


@shared_program
def test_new_window_links_are_cancelled_and_their_open_request_refused(launch, portal):
    portal.add_page("/links", routed_page(portal.port))
    portal.add_page("/frame", frame_page(portal.port))
    app = open_app(launch, portal, "/links")
    top = layout(portal)
    child = layout(portal, frame="child")
    rects = top["rects"]

    clicks = [("https-blank", rects["https-blank"], (0, 0), "top"),
              ("http-blank", rects["http-blank"], (0, 0), "top"),
              ("inside", rects["inside"], (0, 0), "top"),
              ("relative", rects["relative"], (0, 0), "top"),
              ("prevent-only", rects["prevent-only"], (0, 0), "top"),
              ("mailto", rects["mailto"], (0, 0), "top"),
              ("tel", rects["tel"], (0, 0), "top"),
              ("framed", child["rects"]["framed"], rects["frame"][:2], "child")]
    refused_after = []
    for name, rect, offset, frame in clicks:
        before = len(reports(portal, "rejection"))
        clicked = time.monotonic()
        click_box(app, rect, offset)
        end = portal.wait_for_report(lambda r: r.get("kind") == "click-end" and
                                     r.get("id") == name)
        assert end["prevented"] is True, name
        harness.wait_until(lambda: len(reports(portal, "rejection")) > before, timeout=40,
                           message=f"no refusal after a click on {name}")
        refused_after.append(time.monotonic() - clicked)
        rejection = reports(portal, "rejection")[before]
        assert rejection["reason"] == REFUSAL, name
        assert rejection["frame"] == frame, name

    # One refusal per click, nothing opened, nothing loaded, and the window is where it was,
    # for as long again as a refusal took to come.
    harness.holds_for(lambda: len(reports(portal, "rejection")) == len(clicks) and
                      target_requests(portal) == [],
                      harness.quiet_period(*refused_after),
                      message=lambda: f"{reports(portal, 'rejection')} {target_requests(portal)}")
    assert [r["reason"] for r in reports(portal, "rejection")] == [REFUSAL] * len(clicks)
    assert target_requests(portal) == []
    assert app.toplevels() == [app.window]
    assert len(reports(portal, "layout", frame="top")) == 1
    app.click(700, 300)  # Beside the boxes: the page itself.
    still = portal.wait_for_report(lambda r: r.get("kind") == "click-end" and r.get("id") is None)
    assert still["instance"] == top["instance"]


@shared_program
def test_other_clicks_are_left_to_the_window_and_new_windows_refused(launch, portal):
    portal.add_page("/links", unrouted_page(portal.port))
    app = open_app(launch, portal, "/links")
    top = layout(portal)
    rects = top["rects"]

    ended_after = []
    for name in ("upper-blank", "named", "ftp", "no-href", "stopped", "plain"):
        clicked = time.monotonic()
        click_box(app, rects[name])
        start = portal.wait_for_report(lambda r: r.get("kind") == "click-start" and
                                       r.get("id") == name)
        assert start["instance"] == top["instance"]
        if name != "stopped":
            end = portal.wait_for_report(lambda r: r.get("kind") == "click-end" and
                                         r.get("id") == name)
            ended_after.append(time.monotonic() - clicked)
            assert end["prevented"] is False, name

    # The control's click is cancelled and its open request refused, in this long.
    clicked = time.monotonic()
    click_box(app, rects["routed"])
    control = portal.wait_for_report(lambda r: r.get("kind") == "rejection")
    refused_after = time.monotonic() - clicked
    assert control["reason"] == REFUSAL
    assert portal.wait_for_report(lambda r: r.get("kind") == "click-end" and
                                  r.get("id") == "routed")["prevented"] is True

    # None of the other clicks was refused, opened or loaded anything, and the stopped click
    # never reached the body, for twice as long as the control and the clicks' ends took.
    def others():
        return (reports(portal, "rejection"), target_requests(portal),
                reports(portal, "click-end", id="stopped"), app.toplevels())

    harness.holds_for(lambda: others() == ([control], [], [], [app.window]),
                      harness.quiet_period(refused_after, *ended_after),
                      message=lambda: f"{others()}")
    assert len(reports(portal, "layout", frame="top")) == 1


@shared_program
def test_links_for_this_window_navigate_it(launch, portal):
    page = navigating_page(portal.port)
    for path in ("/links", "/nav/self", "/nav/no-target", "/nav/inner"):
        portal.add_page(path, page)
    app = open_app(launch, portal, "/links")
    rects = layout(portal, path="/links")["rects"]

    click_box(app, rects["self"])
    rects = layout(portal, path="/nav/self")["rects"]
    click_box(app, rects["no-target"])
    rects = layout(portal, path="/nav/no-target")["rects"]
    click_box(app, rects["inner"])
    layout(portal, path="/nav/inner")

    assert reports(portal, "rejection") == []
    assert target_requests(portal) == []  # The outer anchor's address was never opened.
    assert app.toplevels() == [app.window]


OPENER_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>opener</title>
<script src="/__report.js"></script></head><body>
<form id="form" action="/target/form" target="_blank" method="get"><input name="q" value="1">
</form>
<iframe name="control"></iframe>
<form id="control-form" action="/control/form" target="control" method="get"></form>
<script>
const base = location.origin;
const results = [
  window.open(base + '/target/open-blank'),
  window.open(base + '/target/open-named', 'elsewhere'),
  window.open(base + '/target/open-features', '_blank', 'width=300,height=200'),
  window.open('about:blank'),
  window.open(),
].map((w) => w === null ? 'null' : typeof w);
document.getElementById('form').submit();
document.getElementById('control-form').submit();
report({kind: 'opened', results, hostApi: typeof window.__HOST_API__});
</script></body></html>"""


@shared_program
def test_window_open_yields_null_and_nothing_appears(launch, portal):
    portal.add_page("/opener", OPENER_PAGE)
    portal.add_page("/control/form", "")
    app = open_app(launch, portal, "/opener")
    opened = portal.wait_for_report("results")
    assert opened["results"] == ["null"] * 5
    assert opened["hostApi"] == "undefined"
    # The positive control: the same submission into a frame of the page reaches the server
    # this soon after the page did; nothing else appears or loads for twice as long.
    took = portal.wait_for_request("/control/form").time - portal.wait_for_request("/opener").time
    harness.holds_for(lambda: app.toplevels() == [app.window] and target_requests(portal) == [],
                      harness.quiet_period(took),
                      message=lambda: f"{app.toplevels()} {target_requests(portal)}")


COMMANDS_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>commands</title>
<script src="/__report.js"></script></head><body><script>
const request = window.__korvaneRequest;
function outcome(promise) {
  return promise.then((value) => ({resolved: value === undefined ? 'undefined' : value}),
                      (reason) => ({rejected: reason}));
}
Promise.all([
  outcome(request('plugin:shell|open', {path: 'https://portal.example/'})),
  outcome(request('plugin:shell|execute', {program: 'sh'})),
  outcome(request('plugin:other|thing')),
  outcome(request('hello')),
  outcome(request('hello', {to: 'you'}, {headers: {}})),
]).then((outcomes) => report({kind: 'commands', outcomes,
                              isPromise: request('x').catch(() => {}) instanceof Promise}));
</script></body></html>"""


@shared_program
def test_commands_are_refused_with_their_texts(launch, portal):
    portal.add_page("/commands", COMMANDS_PAGE)
    open_app(launch, portal, "/commands")
    result = portal.wait_for_report("outcomes")
    assert result["outcomes"] == [
        {"rejected": REFUSAL},
        {"rejected": "Command plugin:shell|execute not allowed by ACL"},
        {"rejected": "Command plugin:other|thing not allowed by ACL"},
        {"rejected": "Command hello not found"},
        {"rejected": "Command hello not found"},
    ]
    assert result["isPromise"] is True


FORGED_KEY = "0123456789abcdef0123456789abcdef"

FORGED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>forged</title>
<script src="/__report.js"></script></head><body><script>
const handlers = window.webkit && window.webkit.messageHandlers;
const channel = handlers && handlers.korvaneBridge;
const forged = JSON.stringify({key: 'FORGED', cmd: 'plugin:shell|open',
                               args: {path: 'https://portal.example/'}, url: location.href});
const state = {answer: channel ? 'none' : 'no channel'};
if (channel) channel.postMessage(forged).then(
  (value) => { state.answer = value === undefined ? 'nothing' : 'value: ' + String(value); },
  (reason) => { state.answer = 'rejected: ' + String(reason); });
// A request of the page's own afterwards is answered as usual.
window.__korvaneRequest('hello').catch((reason) => {
  setTimeout(() => report({kind: 'forged', answer: state.answer, later: reason}), 1000);
});
</script></body></html>""".replace("FORGED", FORGED_KEY)


def bridge_lines(text):
    return [line for line in text.splitlines() if "command bridge" in line]


def test_a_request_with_a_forged_key_gets_no_answer(launch, portal):
    portal.add_page("/forged", FORGED_PAGE)
    app = open_app(launch, portal, "/forged")
    result = portal.wait_for_report("answer")
    # The message channel lives in a script world of the bridge's own: the page cannot even
    # post to it, let alone with a key of its choosing.
    assert result["answer"] == "no channel"
    assert result["later"] == "Command hello not found"

    # Nothing without the key reached the host, so it had nothing to drop; and no line of it
    # holds a key or anything that looks like one.
    stderr = app.stderr()
    assert bridge_lines(stderr) == [], stderr
    assert FORGED_KEY not in stderr
    assert not re.search(r"[0-9a-f]{32}", stderr), stderr


FLOOD_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>flood</title>
<script src="/__report.js"></script></head><body><script>
// Each round sends 10,000 requests at once and reports how they were answered; the next round
// starts when the test allows it (after it has measured the program's memory).
async function flood(round) {
  const requests = [];
  for (let i = 0; i < 10000; i++) {
    requests.push(window.__korvaneRequest('plugin:shell|open', {path: 'https://a.example/' + i})
      .then(() => 'resolved', (reason) => reason));
  }
  const answers = {};
  for (const a of await Promise.all(requests)) answers[a] = (answers[a] || 0) + 1;
  await report({kind: 'round', round, answers});
}
async function allowed() {
  const response = await fetch('/go', {cache: 'no-store'});
  return (await response.json()).round;
}
(async () => {
  for (let round = 1; ; round++) {
    while (await allowed() < round) await new Promise((r) => setTimeout(r, 100));
    await flood(round);
  }
})();
</script></body></html>"""


def memory_kib(pids, fields):
    """The sum of the smaps_rollup `fields` of `pids`, in KiB."""
    total = 0
    for pid in pids:
        try:
            for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith(fields):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


PSS = ("Pss:",)
PRIVATE = ("Private_Clean:", "Private_Dirty:")


def test_a_flood_of_requests_is_refused_without_keeping_memory(launch, portal):
    portal.add_page("/flood", FLOOD_PAGE)
    allowed = {"round": 1}
    portal.add_route("/go", lambda request: (200, {"Content-Type": "application/json"},
                                             json.dumps(allowed).encode()))
    app = open_app(launch, portal, "/flood")

    readings = []  # Per round: (PSS of the program, private of the program, PSS of the tree,
                   # private of the tree), in KiB.
    for number in range(1, 25):
        allowed["round"] = number
        portal.wait_for_report(lambda r: r.get("kind") == "round" and r.get("round") == number,
                               timeout=120)
        assert reports(portal, "round", round=number)[0]["answers"] == {REFUSAL: 10000}
        if not harness.SANITIZED:
            # A moment of quiet lets the page's and the program's collectors run; nothing is
            # waited for, and the memory readings that follow are the measurement. A sanitized
            # program's readings are only shown (below), so it gets no pause.
            time.sleep(1.5)
        tree = app.process_tree()
        readings.append((memory_kib([app.pid], PSS), memory_kib([app.pid], PRIVATE),
                         memory_kib(tree, PSS), memory_kib(tree, PRIVATE)))
    print("memory per round (KiB: program PSS, private; tree PSS, private):", readings)

    # What a leak adds is private memory; the proportional share of shared pages also moves
    # with whatever else runs on the machine, so it is only shown. Single readings swing by
    # megabytes with garbage collection, so the lowest reading of a stretch of rounds counts:
    # after eight rounds of warming up, the last eight rounds may not sit higher than the eight
    # before them. A leak of a few dozen bytes a request in the program, or of a hundred and
    # fifty in the tree, would lift them by more.
    def lowest(first, last, column):
        return min(r[column] for r in readings[first:last])

    if harness.SANITIZED:
        return  # The flood is still refused and survived; the readings hold the quarantine.
    for column, bound in ((1, 2 * 1024), (3, 12 * 1024)):
        assert lowest(16, 24, column) - lowest(8, 16, column) < bound, (column, readings)
