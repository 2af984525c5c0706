"""What the benchmarks share: the memory of a set of processes and their end. (The process
tree itself is the test harness's `App.process_tree`.)"""

import pathlib
import time


def pss_kib(pids):
    """The proportional set size of the processes `pids`, in KiB."""
    total = 0
    for pid in pids:
        try:
            for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def alive(pids):
    """Those of `pids` that still run (zombies count as ended)."""
    running = []
    for pid in pids:
        try:
            state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z":
            running.append(pid)
    return running


def wait_gone(pids, timeout):
    """Waits until none of `pids` runs; True when they all ended in time."""
    deadline = time.monotonic() + timeout
    while alive(pids):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
