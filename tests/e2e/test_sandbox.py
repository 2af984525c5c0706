"""Pages run in the web content sandbox. Where the sandbox cannot start, the program says so on
its error stream and stops, unless running without it was accepted explicitly."""

import os
import shutil
import subprocess

import pytest

import harness

PAGE = "<!DOCTYPE html><html><body><script src='/__report.js'></script>" \
       "<script>report({loaded: true})</script></body></html>"


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def test_web_content_runs_in_the_sandbox(launch, portal):
    portal.add_page("/page", PAGE)
    app = launch(app_url=portal.url("/page"))
    app.wait_window()
    portal.wait_for_report("loaded")

    processes = harness.wait_until(app.web_processes, timeout=15)
    for pid in processes:
        # Its parent is the sandbox's container tool, started by the program.
        assert executable(parent_of(pid)) == "/usr/bin/bwrap"
        # It sees neither the program's processes, nor its network, nor its file system.
        for kind in ("pid", "net", "mnt"):
            assert namespace(pid, kind) != namespace(app.pid, kind), kind
    assert "sandbox" not in app.stderr().lower()


@pytest.fixture
def broken_sandbox(tmp_path):
    """A wrapper that starts the program where the sandbox's container tool fails the way it
    does without user namespaces."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("replacing the container tool for one process needs root and unshare")
    fake = tmp_path / "bwrap"
    fake.write_text("#!/bin/sh\necho 'bwrap: No permissions to creating new namespace, likely "
                    "because the kernel does not allow non-privileged user namespaces.' >&2\n"
                    "exit 1\n")
    fake.chmod(0o755)
    wrapper = tmp_path / "in-broken-sandbox"
    wrapper.write_text("#!/bin/sh\n"
                       f"exec unshare --mount --propagation private sh -c "
                       f"'mount --bind {fake} /usr/bin/bwrap && exec {harness.PROGRAM}'\n")
    wrapper.chmod(0o755)
    probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("mount namespaces are not available here")
    return wrapper


def test_without_a_working_sandbox_the_program_says_so_and_stops(launch, portal,
                                                                  broken_sandbox):
    portal.add_page("/page", PAGE)
    app = launch(app_url=portal.url("/page"), binary=broken_sandbox)
    assert app.wait_exit(timeout=30) == 101
    err = app.stderr()
    assert "the web content sandbox cannot start on this system" in err
    assert "No permissions to creating new namespace" in err
    assert "KORVANE_ALLOW_UNSANDBOXED=1" in err
    assert portal.requests_for("/page") == []


def test_running_without_the_sandbox_must_be_accepted_explicitly(launch, portal,
                                                                 broken_sandbox):
    portal.add_page("/page", PAGE)
    app = launch(app_url=portal.url("/page"), binary=broken_sandbox,
                 env={"KORVANE_ALLOW_UNSANDBOXED": "1"})
    app.wait_window()
    portal.wait_for_report("loaded")
    assert "WITHOUT the web content sandbox" in app.stderr()
    for pid in harness.wait_until(app.web_processes, timeout=15):
        assert executable(parent_of(pid)) != "/usr/bin/bwrap"


def test_the_engines_own_switch_does_not_turn_the_sandbox_off_silently(launch, portal):
    portal.add_page("/page", PAGE)
    app = launch(app_url=portal.url("/page"),
                 env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
    assert app.wait_exit(timeout=30) == 101
    assert "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set" in app.stderr()
    assert portal.requests_for("/page") == []
