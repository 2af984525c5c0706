"""The administrator's policies on Windows, run under Wine with the stand-in runtime: machine
policy wins over user policy and over KORVANE_APP_URL, single sign-on with the Windows account
is asked of the runtime only when a policy turns it on, and values of the wrong kind are
reported once on the error stream and ignored."""

import pytest

from test_webview2 import (PORTAL, FakeRuntimeRun, named, runtime_policy,  # noqa: F401
                           wine)
from wine_session import start  # noqa: F401 (fixture)

MACHINE = r"HKLM\SOFTWARE\Policies\KorVane\Business Desktop"
USER = r"HKCU\SOFTWARE\Policies\KorVane\Business Desktop"
SSO = "AllowSingleSignOnUsingOSPrimaryAccount"


@pytest.fixture
def policy(wine):
    """Sets policy values for one test: policy(key, name, type, data)."""
    def set_value(key, name, kind, data):
        result = wine.run(["reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f"])
        assert result.returncode == 0, result.stderr.decode(errors="replace")
    yield set_value
    for key in (MACHINE, USER):
        wine.run(["reg", "delete", key, "/f"])


def run_once(start, tmp_path, env=None):
    """(the runtime's log once the start-up script ran, the error output)."""
    run = FakeRuntimeRun(start, tmp_path, env)
    events = run.wait_event("execute_script")
    assert run.close_window() == 0
    return events, run.program.stderr()


def scripts(events):
    return [s["script"] for s in named(events, "execute_script")]


def test_machine_policy_wins_then_user_policy(start, runtime_policy, policy, tmp_path):
    policy(MACHINE, "PortalAddress", "REG_SZ", "https://machine.example/start")
    policy(USER, "PortalAddress", "REG_SZ", "https://user.example/")
    policy(USER, SSO, "REG_DWORD", 1)
    events, stderr = run_once(start, tmp_path, env={"KORVANE_APP_URL": "https://variable.example/"})

    assert scripts(events) == ['window.location.replace("https://machine.example/start");']
    # The user's policy still decides what the machine leaves unset.
    [environment] = named(events, "environment")
    assert environment["single_sign_on"] is True
    assert ("KORVANE_APP_URL ignored: the portal address is set by policy "
            "HKEY_LOCAL_MACHINE\\" + MACHINE.split("\\", 1)[1]) in stderr.splitlines()


def test_machine_policy_turns_single_sign_on_off_for_every_user(start, runtime_policy, policy,
                                                               tmp_path):
    policy(MACHINE, SSO, "REG_DWORD", 0)
    policy(USER, SSO, "REG_DWORD", 1)
    policy(USER, "PortalAddress", "REG_SZ", "https://user.example/")
    events, stderr = run_once(start, tmp_path)

    assert scripts(events) == ['window.location.replace("https://user.example/");']
    [environment] = named(events, "environment")
    assert environment["single_sign_on"] in (False, None)
    assert "policy" not in stderr


def test_values_of_the_wrong_kind_are_reported_once_and_ignored(start, runtime_policy, policy,
                                                               tmp_path):
    policy(MACHINE, "PortalAddress", "REG_DWORD", 5)
    policy(MACHINE, SSO, "REG_SZ", "yes")
    events, stderr = run_once(start, tmp_path)

    # As without a policy: the built-in address, no single sign-on.
    assert scripts(events) == ['window.location.replace("' + PORTAL + '");']
    [environment] = named(events, "environment")
    assert environment["single_sign_on"] in (False, None)
    origin = "policy HKEY_LOCAL_MACHINE\\" + MACHINE.split("\\", 1)[1]
    lines = [line for line in stderr.splitlines() if line.startswith("policy ")]
    assert sorted(lines) == sorted([
        origin + ": PortalAddress ignored: not a string value (REG_SZ)",
        origin + ": " + SSO + " ignored: not a number value (REG_DWORD)",
    ])
