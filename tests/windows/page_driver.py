"""The page driver (page_driver.mjs) from the checks' side: it runs the documents of the stand-in
runtime in Node.js, and logs what they report, receive and post."""
import json
import shutil
import subprocess

import pytest

from windows_build import SOURCE_DIR
from wine_session import START_TIMEOUT
from harness import wait_until  # noqa: E402 (found through wine_session's path)

DRIVER = SOURCE_DIR / "tests" / "windows" / "page_driver.mjs"

# A helper for the documents' own scripts: `settle` reports how a request's promise settled.
SETTLE = """
function settle(name, promise) {
  promise.then((value) => report({name, value}), (error) => report({name, error}));
}
"""


class PageDriver:
    """The page driver, listening on a port of 127.0.0.1, and what it reported."""

    def __init__(self, folder, pages):
        node = shutil.which("node") or shutil.which("nodejs")
        assert node, "Node.js is missing: install it with scripts/install-deps.sh"
        self.reports_file = folder / "pages.jsonl"
        pages_file = folder / "pages.json"
        pages_file.write_text(json.dumps(pages), encoding="utf-8")
        self.stderr_file = (folder / "driver.err").open("w+b")
        self.proc = subprocess.Popen(
            [node, str(DRIVER), "--pages", str(pages_file), "--reports", str(self.reports_file)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.stderr_file)
        first = self.proc.stdout.readline()
        assert first, self.stderr()
        self.port = json.loads(first)["port"]

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", errors="replace")

    def entries(self):
        if not self.reports_file.exists():
            return []
        entries = []
        for line in self.reports_file.read_text(encoding="utf-8").splitlines():
            try:
                entries.append(json.loads(line))
            except json.JSONDecodeError:
                break
        return entries

    def of(self, frame, key):
        """The values under `key` that the document of `frame` logged, in order."""
        return [e[key] for e in self.entries() if e["frame"] == frame and key in e]

    def wait_reports(self, counts):
        """The entries so far, once each frame of `counts` reported that many times."""
        def reported():
            assert self.proc.poll() is None, self.stderr()
            entries = self.entries()
            done = all(len([e for e in entries if e["frame"] == frame and "report" in e]) >= n
                       for frame, n in counts.items())
            return entries if done else None
        return wait_until(reported, timeout=START_TIMEOUT, interval=0.25,
                          message=f"the pages never reported {counts}: {self.entries()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
        self.stderr_file.close()


@pytest.fixture
def page_driver(tmp_path):
    started = []

    def run(pages):
        driver = PageDriver(tmp_path, pages)
        started.append(driver)
        return driver

    yield run
    for driver in started:
        driver.stop()
