"""The start-up navigation as a user and an installer meet it: KORVANE_APP_URL sends the window to
another address in place of the start page, without it the window is sent to the portal address
once more, and no value, however built, can run script of its own or fall back to anything but
the portal address.

The portal address is https:// + the build's portal host. The tests serve it from the local test
portal through an interception proxy (portal_tls), so that its loads can be seen: each request
tells by its Sec-Fetch-Site header whether the shell itself loaded the address ("none") or a
script in the window did (the start-up navigation script)."""

import os
import pathlib
import signal

import pytest

import portal_tls

LOGIN_PATH = "/Identity/Account/Login"

# Reports how the page was reached, then tries to go back: a start page left behind in the
# history would come back and this page would be gone before its second report.
PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head><body>
<script>
function send(data) {
  return fetch('/__report', {method: 'POST', body: JSON.stringify(data)});
}
function decoded(part) {
  try { return decodeURIComponent(part); } catch (e) { return part; }
}
send({kind: 'load', path: location.pathname, query: decoded(location.search),
      hash: decoded(location.hash), href: location.href, history: history.length}).then(() => {
  history.back();
  setTimeout(() => send({kind: 'still-here', path: location.pathname,
                         history: history.length}), 1500);
});
</script></body></html>"""


@pytest.fixture(autouse=True)
def no_leftovers(home):
    """Ends what the program left running under its home: the session bus and accessibility
    bus it starts for itself detach from its process group."""
    yield
    for proc in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            environ = (proc / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"HOME={home}".encode() in environ:
            try:
                os.kill(int(proc.name), signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass


@pytest.fixture(scope="module")
def interception_possible(tmp_path_factory):
    reason = portal_tls.available(tmp_path_factory.mktemp("tls-probe"))
    if reason:
        pytest.skip(f"the portal address cannot be served locally: {reason}")


@pytest.fixture
def tls(portal, tmp_path, interception_possible):
    portal.add_page(LOGIN_PATH, PAGE)
    portal.add_page("/landing", PAGE)
    for path in ("/breakout-fetch", "/breakout-replace", "/breakout-image"):
        portal.add_page(path, "caught")
    interception = portal_tls.PortalInterception(portal, tmp_path / "tls").start()
    yield interception
    interception.stop()


def loads_of(portal, path):
    """The page's load reports for `path`."""
    return [r for r in portal.reports if r.get("kind") == "load" and r.get("path") == path]


def navigations(portal, path):
    """The Sec-Fetch-Site of each document request for `path`, in order."""
    return [r.headers.get("sec-fetch-site") for r in portal.requests_for(path)
            if r.method == "GET" and r.headers.get("sec-fetch-dest") == "document"]


def assert_stays(portal, path):
    """The page at `path` was not left by going back, and nothing reloaded the start page."""
    login_requests = len(portal.requests_for(LOGIN_PATH))
    still = portal.wait_for_report(
        lambda r: r.get("kind") == "still-here" and r.get("path") == path)
    assert still["history"] == 1
    assert len(portal.requests_for(LOGIN_PATH)) == login_requests
    assert len(loads_of(portal, path)) == 1


def test_variable_sends_the_window_to_its_page_in_place_of_the_start_page(launch, portal, tls):
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": portal.url("/landing?from=env")}))
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == "/landing")
    assert load["href"] == portal.url("/landing?from=env")
    # The page replaced the start page's history entry: it is the only entry, going back
    # leaves it where it is, and the portal address is not loaded again.
    assert load["history"] == 1
    assert_stays(portal, "/landing")
    # The script in the window navigated, once.
    assert navigations(portal, "/landing") == ["cross-site"]
    assert app.proc.poll() is None


def test_without_the_variable_the_portal_address_is_loaded_again(launch, portal, tls):
    app = launch(**tls.launch_options())
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == LOGIN_PATH)
    assert load["href"] == f"https://{tls.host}{LOGIN_PATH}"
    assert load["history"] == 1
    # The shell's own load of the start address would say "none"; the page that shows came
    # from the start-up navigation script (the shell's own load may or may not have gone out
    # before the script replaced it).
    sites = navigations(portal, LOGIN_PATH)
    assert sites and sites[-1] == "cross-site", sites
    assert set(sites) <= {"none", "cross-site"}, sites
    assert_stays(portal, LOGIN_PATH)
    assert set(tls.connects) == {f"{tls.host_name}:{tls.host_port}"}


# What a value that escaped the literal would run: each statement requests a page of the test server.
TAIL = ('fetch("{url}/breakout-fetch");location.replace("{url}/breakout-replace");'
        'new Image().src="{url}/breakout-image";//')


@pytest.mark.parametrize("name, attack", [
    ("a quote", '");' + TAIL),
    ("a backslash before the quote", '\\");' + TAIL),
    ("two backslashes before the quote", '\\\\");' + TAIL),
    ("a line feed", '\n");' + TAIL),
    ("a carriage return and a line feed", '\r\n");' + TAIL),
    ("a tab", '\t");' + TAIL),
    ("a line separator", '#\u2028");' + TAIL),
    ("a paragraph separator after a backslash", '#\\\u2029");' + TAIL),
    ("a closing script tag", '</script><script>' + TAIL),
])
def test_a_value_built_to_break_out_requests_nothing_of_its_own(launch, portal, tls, name, attack):
    url = portal.url("")
    text = f"{url}/landing?q=" + attack.format(url=url)
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": text}))
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert load["path"] == "/landing"
    # The whole value reached the page as one address: the address parser drops tabs and line
    # ends, and everything else arrives as it was written.
    for dropped in "\t\n\r":
        text = text.replace(dropped, "")
    query, _, fragment = text.split("?", 1)[1].partition("#")
    assert (load["query"], load["hash"]) == ("?" + query, "#" + fragment if fragment else "")
    portal.wait_for_report(lambda r: r.get("kind") == "still-here")
    assert not [r.path for r in portal.requests if r.path.startswith("/breakout")]
    assert len(portal.requests_for("/landing")) == 1
    assert app.proc.poll() is None


@pytest.mark.parametrize("query, fields", [
    ("x=café", {"x": ["café"]}),
    ("d=日本", {"d": ["日本"]}),
    ("x=café&d=日本#süd", {"x": ["café"], "d": ["日本"]}),
])
def test_a_query_beyond_ascii_arrives_utf8_percent_encoded(launch, portal, tls, query, fields):
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": portal.url("/landing?" + query)}))
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load" and r["path"] == "/landing")
    address, _, fragment = query.partition("#")
    assert load["query"] == "?" + address
    assert load["hash"] == ("#" + fragment if fragment else "")
    [request] = portal.requests_for("/landing")
    # The server decodes the query as UTF-8: a legacy encoding would give replacement
    # characters or character references here.
    assert request.query == fields
    assert load["href"].isascii()


def test_a_value_that_is_no_address_leaves_the_start_page(launch, portal, tls):
    url = portal.url("")
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": '");' + TAIL.format(url=url)}))
    app.wait_window()

    # From the window's first document the value leads nowhere, so the navigation request fails
    # and the window goes on to the start page the shell loaded; nothing else is requested.
    load = portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert load["path"] == LOGIN_PATH
    assert navigations(portal, LOGIN_PATH) == ["none"]
    portal.wait_for_report(lambda r: r.get("kind") == "still-here")
    assert not [r.path for r in portal.requests if r.path.startswith("/breakout")]
    assert app.proc.poll() is None


@pytest.mark.parametrize("name, value", [
    ("encoded surrogate", b"/landing?\xed\xa0\x80"),
    ("overlong slash", b"\xc0\xaflanding"),
    ("truncated sequence", b"/landing?\xe2\x82"),
])
def test_a_value_that_is_not_utf8_gives_the_portal_address(launch, portal, tls, name, value):
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": portal.url("").encode() + value}))
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load")
    assert load["path"] == LOGIN_PATH
    assert navigations(portal, LOGIN_PATH)[-1] == "cross-site"
    assert not loads_of(portal, "/landing")
    assert not portal.requests_for("/landing")
