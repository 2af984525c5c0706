"""The keys a browser window has, pressed and clicked with the real keyboard and pointer:
reload (and reload past the cache), stop, back and forward (the mouse's side buttons too), find
in page, print, and spelling suggestions in text fields. A key the page cancels stays the
page's."""

import time

import pytest

import harness

# A page that reports each time it is shown, every key it receives and its selection.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>{name}</title>
<script src="/__report.js"></script></head>
<body style="margin:0;height:100vh;font-size:20px">
<p><a id="next" href="{link}" style="font-size:40px">{name}</a></p>
<p id="text">{text}</p>
<script>
addEventListener('pageshow', (e) => report({{kind: 'shown', page: '{name}',
                                            persisted: e.persisted}}));
let keys = 0;
addEventListener('keydown', (e) => {{
  {keydown}
  report({{kind: 'key', page: '{name}', key: e.key, ctrl: e.ctrlKey,
           prevented: e.defaultPrevented, seq: ++keys}});
}});
document.addEventListener('selectionchange', () => {{
  const selection = getSelection();
  if (!selection.rangeCount || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const before = document.createRange();
  before.setStart(document.getElementById('text'), 0);
  before.setEnd(range.startContainer, range.startOffset);
  report({{kind: 'selection', text: selection.toString(), offset: before.toString().length}});
}});
</script></body></html>"""


def page(name, link="#", text="", keydown=""):
    return PAGE.format(name=name, link=link, text=text, keydown=keydown)


def reports(portal, kind, **match):
    return [r for r in list(portal.reports)
            if r.get("kind") == kind and all(r.get(k) == v for k, v in match.items())]


def shown(portal, name):
    return len(reports(portal, "shown", page=name))


def wait_shown(portal, name, count, timeout=30):
    harness.wait_until(lambda: shown(portal, name) >= count, timeout=timeout,
                       message=f"page {name} was not shown {count} times")


def typed(portal, page_name):
    """The letters the page received, without modifiers, in the order it received them (its
    reports may overtake one another on their way)."""
    return "".join(r["key"] for r in sorted(reports(portal, "key", page=page_name),
                                            key=lambda r: r["seq"])
                   if len(r["key"]) == 1 and not r["ctrl"])


def start(launch, portal, path, env=None):
    app = launch(app_url=portal.url(path), env=env)
    app.wait_window()
    # Shown: the page listens for keys.
    wait_shown(portal, path.strip("/"), 1, timeout=60)
    # The page has the keyboard, as after a click into it.
    app.click(600, 400)
    return app


# The cases marked so leave nothing behind that another case could meet, so that they may run on
# a program other cases used (see harness.SharedProgram). The cases about going back and forward
# keep a start of their own, as what they check depends on the window's history, and so does the
# spelling case, whose program says only once a run that spell checking is on.
shared_program = pytest.mark.shared_program

RELOAD_KEYS = [
    # key, whether the reload goes past the cache
    ("F5", False),
    ("ctrl+r", False),
    ("shift+F5", True),
    ("ctrl+shift+r", True),
    ("ctrl+F5", True),
]


@shared_program
def test_reload_keys_load_the_page_again(launch, portal):
    portal.add_page("/page", page("page"))
    app = start(launch, portal, "/page")
    for number, (key, past_cache) in enumerate(RELOAD_KEYS, start=1):
        requests = len(portal.requests_for("/page"))
        app.key(key)
        request = portal.wait_for_request("/page", after=requests, timeout=30)
        wait_shown(portal, "page", number + 1)
        # An ordinary reload asks the server to revalidate; one past the cache forbids caches.
        no_cache = "no-cache" in (request.headers.get("cache-control", "") +
                                  request.headers.get("pragma", ""))
        assert no_cache == past_cache, (key, request.headers)


def test_back_and_forward_keys_and_mouse_buttons(launch, portal):
    portal.add_page("/first", page("first", link="/second"))
    portal.add_page("/second", page("second", link="#"))
    app = start(launch, portal, "/first")
    # Nowhere to go back to: nothing happens.
    app.key("alt+Left")
    app.click(40, 25)  # The link.
    wait_shown(portal, "second", 1)
    # Nowhere to go forward to.
    app.key("alt+Right")

    steps = [(lambda: app.key("alt+Left"), "first"), (lambda: app.key("alt+Right"), "second"),
             (lambda: app.click(600, 400, button=8), "first"),
             (lambda: app.click(600, 400, button=9), "second")]
    took = []
    for go, name in steps:
        count = shown(portal, name)
        started = time.monotonic()
        go()
        wait_shown(portal, name, count + 1)
        took.append(time.monotonic() - started)
    # Each step showed one page: the key presses where there was nowhere to go did nothing. A
    # page shown late would have come as soon as the steps' pages did.
    harness.holds_for(lambda: shown(portal, "first") == 3 and shown(portal, "second") == 3,
                      harness.quiet_period(*took),
                      message=lambda: f"pages shown: {reports(portal, 'shown')}")
    assert app.toplevels() == [app.window]


def test_keys_the_page_cancels_stay_with_the_page(launch, portal):
    portal.add_page("/before", page("before", link="/own"))
    portal.add_page("/own", page("own", keydown="""
  if (e.key === 'F5' || (e.key === 'ArrowLeft' && e.altKey) || (e.key === 'f' && e.ctrlKey))
    e.preventDefault();"""))
    app = start(launch, portal, "/before")
    app.click(40, 25)
    wait_shown(portal, "own", 1)
    # The positive control: a key the page leaves alone reloads it, in this long.
    requests = len(portal.requests_for("/own"))
    pressed = time.monotonic()
    app.key("ctrl+r")
    portal.wait_for_request("/own", after=requests, timeout=30)
    wait_shown(portal, "own", 2)
    reloaded_after = time.monotonic() - pressed
    requests = len(portal.requests_for("/own"))

    for key in ("F5", "alt+Left", "ctrl+f"):
        app.key(key)
        key_name = key.split("+")[-1].replace("Left", "ArrowLeft")
        portal.wait_for_report(lambda r: r.get("kind") == "key" and r.get("key") == key_name)
    # With Ctrl+F cancelled, no find bar took the typing.
    app.type("xy")
    harness.wait_until(lambda: typed(portal, "own") == "xy", timeout=20,
                       message=f"the page did not get the typing: {typed(portal, 'own')!r}")
    # Neither the cancelled reload nor the cancelled back came, for twice as long as the
    # reload took.
    harness.holds_for(lambda: len(portal.requests_for("/own")) == requests and
                      shown(portal, "own") == 2 and shown(portal, "before") == 1,
                      harness.quiet_period(reloaded_after),
                      message=lambda: f"pages shown: {reports(portal, 'shown')}")
    # The history was there to go back in.
    app.click(600, 400, button=8)
    wait_shown(portal, "before", 2)


def find_statuses(app):
    return [line.split("find bar: ", 1)[1].strip() for line in app.stdout().splitlines()
            if "find bar: " in line]


def wait_find_status(app, status, timeout=20):
    harness.wait_until(lambda: find_statuses(app) and find_statuses(app)[-1] == status,
                       timeout=timeout,
                       message=f"the find bar did not show {status!r}: {find_statuses(app)}")


def wait_selection(portal, offset, after):
    """Waits until the page reports its selection at `offset` of its text, after the first
    `after` selection reports."""
    harness.wait_until(lambda: [r for r in reports(portal, "selection")[after:]
                                if r["offset"] == offset], timeout=20,
                       message=f"no selection at {offset}: {reports(portal, 'selection')}")


@shared_program
def test_find_bar_finds_as_you_type_and_gives_the_typing_back(launch, portal):
    text = 'An apple a day. APPLE <span id="pie">pie</span>. Pineapple juice. Pear.'
    portal.add_page("/find", page("find", text=text).replace(
        "</body>", "<script>addEventListener('load', () => {const r = document.getElementById("
        "'pie').getBoundingClientRect(); report({kind: 'pie', x: r.x + r.width / 2, "
        "y: r.y + r.height / 2});});</script></body>"))
    app = start(launch, portal, "/find", env={"G_MESSAGES_DEBUG": "korvane"})
    windows = app.toplevels()
    # A word after the first two matches is selected, as a user does with a double click: the
    # search still shows the first match of the page, the one its count starts with.
    pie = portal.wait_for_report(lambda r: r.get("kind") == "pie")
    left, top, _, _ = app.client_geometry()
    app.move_pointer(left + round(pie["x"]), top + round(pie["y"]))
    app.display.run(["xdotool", "click", "--repeat", "2", "1"])
    wait_selection(portal, 22, after=0)
    selections = len(reports(portal, "selection"))

    app.key("ctrl+f")
    app.type("apple")
    # Found in any case, inside words too, the first one shown.
    wait_find_status(app, "1 of 3")
    wait_selection(portal, 3, after=selections)
    assert typed(portal, "find") == ""  # The letters went to the find field.
    assert app.toplevels() == windows  # The bar is in the window, not a window of its own.

    # Enter, F3 and Ctrl+G go on, wrapping round; Shift+Enter goes back.
    for key, status, offset in [("Return", "2 of 3", 16), ("F3", "3 of 3", 31),
                                ("ctrl+g", "1 of 3", 3), ("shift+Return", "3 of 3", 31),
                                ("shift+F3", "2 of 3", 16)]:
        selections = len(reports(portal, "selection"))
        app.key(key)
        wait_find_status(app, status)
        wait_selection(portal, offset, after=selections)

    app.type("s")
    wait_find_status(app, "Not found")

    app.key("Escape")
    wait_find_status(app, "empty")
    app.type("xyz")
    harness.wait_until(lambda: typed(portal, "find") == "xyz", timeout=20,
                       message=f"the page did not get the typing: {typed(portal, 'find')!r}")


@shared_program
def test_print_key_shows_the_print_dialog_and_escape_closes_it(launch, portal, display):
    portal.add_page("/print", page("print", text="Invoice 42"))
    app = start(launch, portal, "/print")
    app.key("ctrl+p")
    dialog = harness.wait_until(
        lambda: [w for w in app.toplevels() if w != app.window], timeout=60,
        message="no print dialog appeared")[0]
    assert "Print" in (app.title(dialog) or "")
    display.focus(dialog)
    display.run(["xdotool", "key", "Escape"])
    harness.wait_until(lambda: app.toplevels() == [app.window], timeout=20,
                       message="the print dialog stayed open")
    assert app.proc.poll() is None


@shared_program
def test_no_key_opens_a_window_a_file_or_developer_tools(launch, portal):
    portal.add_page("/keys", page("keys"))
    app = start(launch, portal, "/keys")
    keys = ["ctrl+n", "ctrl+shift+n", "ctrl+t", "ctrl+o", "ctrl+s", "ctrl+u", "ctrl+shift+i",
            "ctrl+shift+j", "ctrl+shift+c", "F12", "ctrl+h", "ctrl+j", "ctrl+d", "F11"]
    for key in keys:
        app.key(key)
    # The page got them all, the last one too.
    portal.wait_for_report(lambda r: r.get("kind") == "key" and r.get("key") == "F11")
    # The positive control: a key the window does act on, after them, takes effect in this long.
    pressed = time.monotonic()
    app.key("ctrl+r")
    portal.wait_for_request("/keys", after=1, timeout=30)
    wait_shown(portal, "keys", 2)
    reloaded_after = time.monotonic() - pressed
    # Nothing else came of the keys: no window (a file chooser, a print dialog, developer
    # tools), no other load, no full screen, for twice as long.
    harness.holds_for(lambda: app.toplevels() == [app.window] and shown(portal, "keys") == 2 and
                      len(portal.requests_for("/keys")) == 2 and
                      "FULLSCREEN" not in app.xprop("_NET_WM_STATE"),
                      harness.quiet_period(reloaded_after),
                      message=lambda: f"{app.toplevels()} {reports(portal, 'shown')}")


@shared_program
def test_escape_stops_a_load_in_progress(launch, portal):
    portal.add_page("/quick", page("quick", link="/slow"))
    ended = []

    def slow(_request):
        def body():
            try:
                # The engine looks at the first 512 bytes of an answer before it shows any of
                # it; the comment fills them, so the page is shown without waiting for the
                # slow bytes.
                yield (b'<!DOCTYPE html><html><head><script src="/__report.js"></script></head>'
                       b"<body><!--" + b" " * 512 + b"--><p>slow page</p>"
                       b"<script>report({kind: 'loading'});</script>")
                # The server sends slowly on purpose: the load goes on for a minute unless stopped.
                for _ in range(600):
                    time.sleep(0.1)
                    yield b" "
            finally:
                ended.append(time.monotonic())
        return 200, {"Content-Type": "text/html; charset=utf-8",
                     "Content-Length": str(10 ** 6)}, body()

    portal.add_route("/slow", slow)
    app = start(launch, portal, "/quick")
    app.key("Escape")  # Nothing loads: Esc is the page's alone.
    app.click(40, 25)
    # The slow page's script reports once it runs: the page is shown and still loading.
    portal.wait_for_report(lambda r: r.get("kind") == "loading")
    assert not ended
    pressed = time.monotonic()
    app.key("Escape")
    harness.wait_until(lambda: ended, timeout=20, message="the load went on after Escape")
    # The load ended after the key, well before the server would have ended it.
    assert ended[0] > pressed
    assert shown(portal, "quick") == 1


def test_misspelt_word_gets_suggestions_in_the_context_menu(launch, portal, display):
    portal.add_page("/spell", """<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/__report.js"></script></head><body style="margin:0">
<textarea id="note" spellcheck="true" style="font-size:40px;width:900px;height:300px"></textarea>
<script>
const note = document.getElementById('note');
note.addEventListener('input', () => report({kind: 'value', value: note.value}));
note.addEventListener('focus', () => report({kind: 'focus'}));
addEventListener('load', () => report({kind: 'shown', page: 'spell'}));
</script></body></html>""")
    app = start(launch, portal, "/spell", env={"G_MESSAGES_DEBUG": "korvane"})
    app.click(100, 40)
    # On a busy machine letters typed at once can reach the page before the click has put the
    # field in focus (the first ones went to the page itself): the typing waits until it has.
    portal.wait_for_report(lambda r: r.get("kind") == "focus")
    app.type("recieve ")
    portal.wait_for_report(lambda r: r.get("value") == "recieve ")
    # The program turns spell checking on once the page has loaded.
    app.wait_for_log("spell checking is on")
    # The menu of the misspelt word starts with its suggestions; the first one replaces it.
    app.open_menu(60, 30)
    display.run(["xdotool", "key", "--delay", "150", "Down", "Return"])
    harness.wait_until(lambda: reports(portal, "value")[-1]["value"] != "recieve ", timeout=20,
                       message="no suggestion replaced the misspelt word")
    assert reports(portal, "value")[-1]["value"].strip() == "receive"
