"""How a pytest run reports skipped cases, loaded into every test file's run (`-p skip_policy`).

A run in which a case was skipped ends with status 77 instead of 0, which CTest reports as
Skipped rather than Passed: a pass means that every case ran. The reasons are listed at the end
of the run's output. Where CI=true, a skipped case fails instead: CI runs as root with every tool
the tests use installed, so a skip there means the run checks less than it should. Expected
failures are not skips and are left alone.
"""

import os

import pytest

SKIPPED_STATUS = 77


def _in_ci():
    return os.environ.get("CI") == "true"


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if _in_ci() and report.skipped and not hasattr(report, "wasxfail"):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else report.longrepr
        report.outcome = "failed"
        report.longrepr = f"skipped in CI, where everything the tests use is there: {reason}"


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    skipped = reporter.stats.get("skipped", []) if reporter else []
    if exitstatus == 0 and skipped:
        session.exitstatus = SKIPPED_STATUS
