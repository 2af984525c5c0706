"""The administrator's policy file as a user meets it: a portal address set there wins over
KORVANE_APP_URL, and a policy that cannot be used is reported once on the error stream and
changes nothing, so the window still shows a page.

The program under test is a build whose policy file lies in the build folder; every build that
ships reads /etc/korvane-business-desktop/policies.json."""

import json

import pytest

import harness

PROGRAM = harness.BUILD_DIR / "korvane-test-policy"
POLICY_FILE = harness.BUILD_DIR / "test-policy" / "policies.json"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head><body>
<script>
fetch('/__report', {method: 'POST', body: JSON.stringify(
  {kind: 'load', path: location.pathname, query: location.search})});
</script></body></html>"""


@pytest.fixture
def policy_file():
    if not PROGRAM.exists():
        pytest.fail(f"the program is not built: {PROGRAM}")
    POLICY_FILE.parent.mkdir(parents=True, exist_ok=True)
    POLICY_FILE.unlink(missing_ok=True)
    yield POLICY_FILE
    POLICY_FILE.unlink(missing_ok=True)


@pytest.fixture
def pages(portal):
    portal.add_page("/landing", PAGE)
    return portal


def first_load(portal):
    return portal.wait_for_report(lambda r: r.get("kind") == "load", timeout=60)


def test_the_policy_address_wins_over_the_variable(launch, pages, policy_file):
    policy_file.write_text(json.dumps({"PortalAddress": pages.url("/landing?from=policy")}))
    app = launch(binary=PROGRAM, app_url=pages.url("/landing?from=variable"))
    app.wait_window()

    load = first_load(pages)
    assert (load["path"], load["query"]) == ("/landing", "?from=policy")
    harness.wait_until(lambda: "KORVANE_APP_URL ignored" in app.stderr(),
                       message="no note that the variable was overridden")
    assert (f"KORVANE_APP_URL ignored: the portal address is set by policy {policy_file}"
            in app.stderr().splitlines())
    assert app.proc.poll() is None


@pytest.mark.parametrize("name, text, problem", [
    ("not JSON", '{"PortalAddress": ', " ignored: not valid JSON (or not UTF-8)"),
    ("not an address", '{"PortalAddress": "portal.example.com/login"}',
     ": PortalAddress ignored: not an absolute address"),
    ("script instead of an address", '{"PortalAddress": "javascript:location.replace(\'/x\')"}',
     ": PortalAddress ignored: not an absolute address"),
    ("another scheme", '{"PortalAddress": "ftp://portal.example.com/"}',
     ": PortalAddress ignored: not an http or https address (ftp)"),
    ("empty", '{"PortalAddress": ""}', ": PortalAddress ignored: empty"),
    ("a misspelt setting", '{"PortalAdress": "https://x.example/"}',
     ': unknown setting "PortalAdress" ignored'),
])
def test_a_policy_that_cannot_be_used_is_reported_once_and_ignored(
        launch, pages, policy_file, name, text, problem):
    policy_file.write_text(text)
    app = launch(binary=PROGRAM, app_url=pages.url("/landing?from=variable"))
    app.wait_window()

    # The variable holds, as without a policy: the window shows its page.
    load = first_load(pages)
    assert (load["path"], load["query"]) == ("/landing", "?from=variable")
    lines = [line for line in app.stderr().splitlines() if line.startswith("policy ")]
    assert len(lines) == 1, lines
    assert lines[0].startswith(f"policy {policy_file}{problem}"), lines
    assert "KORVANE_APP_URL ignored" not in app.stderr()
    assert app.proc.poll() is None


def test_without_a_policy_file_the_variable_holds_and_nothing_is_said(launch, pages, policy_file):
    app = launch(binary=PROGRAM, app_url=pages.url("/landing?from=variable"))
    app.wait_window()

    load = first_load(pages)
    assert (load["path"], load["query"]) == ("/landing", "?from=variable")
    assert "policy" not in app.stderr()
