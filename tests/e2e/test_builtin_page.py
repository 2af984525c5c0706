"""The built-in page: reached inside the window through the application origin, or opened from
disk in an ordinary browser, it sends the viewer on to the portal site root.

The site root ("https://" + portal host) is written into the page when it is built, so no
environment variable can point it at the test portal. The tests serve it under its real name
instead: the program goes through the interception proxy of portal_tls, and Chromium maps the
host name to a TLS front of the test portal with its own host resolver rules.
"""

import os
import shutil
import signal
import subprocess

import pytest

import harness
import portal_tls

PORTAL_HOST = os.environ.get("KORVANE_PORTAL_HOST", "portal.korvane.example")
SITE_ROOT = "https://" + PORTAL_HOST

# The portal site root: it reports where it is and how long the history is. When asked to, it
# goes back once on its first visit and reports again a while later if it is still there.
SITE_ROOT_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Portal site root</title>
</head><body><p>portal site root</p>
<script>
function report(data) {
  return fetch('/__report', {method: 'POST', body: JSON.stringify(data)});
}
const visit = Number(sessionStorage.getItem('visit') || 0) + 1;
sessionStorage.setItem('visit', visit);
report({kind: 'load', visit: visit, history: history.length, href: location.href});
if (GO_BACK && visit === 1) {
  history.back();
  setTimeout(() => report({kind: 'stayed', history: history.length, href: location.href}), 3000);
}
</script></body></html>"""


def serve_site_root(portal, go_back):
    portal.add_page("/", SITE_ROOT_PAGE.replace("GO_BACK", "true" if go_back else "false"))


def reports(portal, kind):
    return [r for r in portal.reports if r.get("kind") == kind]


def site_root_documents(portal):
    return [r for r in portal.requests_for("/")
            if r.method == "GET" and r.headers.get("sec-fetch-dest") == "document"]


@pytest.fixture(scope="module")
def interception_possible(tmp_path_factory):
    reason = portal_tls.available(tmp_path_factory.mktemp("tls-probe"))
    if reason:
        pytest.skip(f"the portal site root cannot be served locally: {reason}")


@pytest.fixture
def tls(portal, tmp_path, interception_possible):
    interception = portal_tls.PortalInterception(portal, tmp_path / "tls").start()
    yield interception
    interception.stop()


def test_a_navigation_into_the_app_origin_shows_the_page_which_goes_to_the_site_root(
        launch, portal, tls):
    serve_site_root(portal, go_back=False)
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": "korvane://localhost/app/",
                                           "G_MESSAGES_DEBUG": "korvane"}))
    app.wait_window()

    load = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=30)
    assert load["href"] == SITE_ROOT + "/"
    assert site_root_documents(portal)[0].headers.get("host") == PORTAL_HOST

    # The application origin answered "/app/" with the built-in page, through the last fallback,
    # and said so in the shell's debug log.
    log = app.stdout()
    assert 'application origin: no asset for path "app"; trying "app.html"' in log, log
    assert 'no asset for path "app/index.html"; trying "index.html"' in log, log
    assert "asset not found" not in app.stderr()


def test_the_page_leaves_no_history_entry_to_go_back_to(launch, portal, tls):
    serve_site_root(portal, go_back=True)
    app = launch(**tls.launch_options(env={"KORVANE_APP_URL": "korvane://localhost/"}))
    app.wait_window()

    # The page navigates while it is still loading, and such a navigation replaces the page's
    # own history entry (as the start-up navigation replaced the one before it): the site root
    # is the only entry, and going back from it stays there instead of returning to the page.
    stayed = portal.wait_for_report(lambda r: r.get("kind") == "stayed", timeout=30)
    assert stayed["history"] == 1 and stayed["href"] == SITE_ROOT + "/"
    assert [r["history"] for r in reports(portal, "load")] == [1]
    assert len(site_root_documents(portal)) == 1


def test_the_page_opened_from_disk_goes_to_the_site_root(portal, tmp_path):
    chromium = shutil.which("chromium")
    if not chromium:
        pytest.skip("Debian's chromium is needed")
    page = harness.BUILD_DIR / "public" / "index.html"
    assert page.exists(), f"the build leaves the page at {page}"
    serve_site_root(portal, go_back=False)
    front = portal_tls.PortalTlsFront(portal, tmp_path / "tls").start()
    output = open(tmp_path / "chromium.log", "wb")
    browser = subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run", f"--user-data-dir={tmp_path / 'profile'}",
         f"--host-resolver-rules=MAP {front.host_name} 127.0.0.1:{front.port}",
         # Only this throw-away browser accepts the test authority's certificate.
         "--ignore-certificate-errors",
         page.as_uri()],
        stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        load = portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=60)
    finally:
        os.killpg(browser.pid, signal.SIGKILL)
        browser.wait(timeout=10)
        output.close()
        front.stop()

    assert load["href"] == SITE_ROOT + "/"
    assert site_root_documents(portal)[0].headers.get("host") == PORTAL_HOST
