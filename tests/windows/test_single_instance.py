"""One program per user on Windows, under Wine with the stand-in runtime: a second start hands
over to the running copy and ends with 0, and it does not wait on a running copy that does not
answer (stopped, or hanging)."""
import os
import signal

import pytest

from test_webview2 import FakeRuntimeRun, runtime_policy, wine  # noqa: F401 (fixtures)
from wine_session import START_TIMEOUT, start  # noqa: F401 (fixture)


@pytest.mark.parametrize("first_copy", ["running", "stopped"])
def test_a_second_start_ends_with_0_whether_or_not_the_first_answers(start, tmp_path,
                                                                      runtime_policy,  # noqa: F811
                                                                      first_copy):
    first = FakeRuntimeRun(start, tmp_path)
    first.wait_event("execute_script")
    display = first.program.wine.display
    assert len(display.windows(name="^KorVane$")) == 1
    pid = first.program.proc.pid
    if first_copy == "stopped":
        os.kill(pid, signal.SIGSTOP)
    try:
        second = start()
        # Found the first copy (a start that found none would open a window and keep running),
        # and did not wait for it beyond the bounded search for its window.
        assert second.wait_exit(timeout=START_TIMEOUT) == 0
        assert second.stderr() == ""
    finally:
        if first_copy == "stopped":
            os.kill(pid, signal.SIGCONT)
    assert len(display.windows(name="^KorVane$")) == 1
    assert first.close_window() == 0
