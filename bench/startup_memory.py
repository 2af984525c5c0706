#!/usr/bin/env python3
"""Start-up time and memory of the program, side by side with a bare WebKitGTK window and with
Chromium's app mode, all loading the same page of a local portal, in one run.

Start-up is the time from starting the process to the portal receiving the request for the page.
Memory is the proportional set size (PSS) of the whole process tree once the page has loaded and
settled. Each contender runs several times, in interleaved order, each time with a fresh profile;
the medians and the ratios to the bare window are printed.

    /usr/bin/python3 bench/startup_memory.py [--build-dir build] [--runs 7]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
from benchlib import pss_kib  # noqa: E402

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Portal</title></head>
<body><h1>Portal</h1><p>A page of ordinary size.</p>
<script>addEventListener('load', () => fetch('/loaded'));</script></body></html>"""


def measure(display, portal, argv, env, settle):
    before = len(portal.requests_for("/page"))
    loaded_before = len(portal.requests_for("/loaded"))
    home = harness.make_home(tempfile.mkdtemp(prefix="korvane-bench-"))
    app = harness.App.__new__(harness.App)
    started = time.monotonic()
    app.__init__(display, home, env=env, binary=argv[0], args=argv[1:])
    try:
        request = portal.wait_for_request("/page", timeout=60, after=before)
        startup = request.time - started
        portal.wait_for_request("/loaded", timeout=60, after=loaded_before)
        time.sleep(settle)
        memory = pss_kib(app.process_tree())
    finally:
        app.kill()
        shutil.rmtree(home, ignore_errors=True)
    return startup, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between the page's load and the memory reading")
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "korvane-business-desktop",
                    "bare-webview"], check=True, stdout=subprocess.DEVNULL)

    display = harness.Display().start()
    portal = harness.Portal().start()
    portal.add_page("/page", PAGE)
    portal.add_page("/loaded", "")
    url = portal.url("/page")
    contenders = {
        "KorVane": ([str(build / "korvane-business-desktop")], {"KORVANE_APP_URL": url}),
        # The same program with the web content sandbox off, which the bare window also runs
        # without: the difference is the price of the sandbox.
        "KorVane, sandbox off": ([str(build / "korvane-business-desktop")], {
            "KORVANE_APP_URL": url, "KORVANE_ALLOW_UNSANDBOXED": "1",
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}),
        "bare WebKitGTK window": ([str(build / "bench" / "bare-webview"), url], {}),
    }
    chromium = shutil.which("chromium")
    if chromium:
        profile = tempfile.mkdtemp(prefix="korvane-bench-chromium-")
        contenders["chromium --app"] = ([
            chromium, f"--app={url}", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-quic", f"--user-data-dir={profile}", "--window-size=1280,800"], {})

    results = {name: ([], []) for name in contenders}
    try:
        for run in range(args.runs):
            for name, (argv, env) in contenders.items():
                if name == "chromium --app":
                    shutil.rmtree(profile, ignore_errors=True)
                startup, memory = measure(display, portal, argv, env, args.settle)
                results[name][0].append(startup)
                results[name][1].append(memory)
                print(f"run {run + 1}: {name}: {startup * 1000:.0f} ms, {memory / 1024:.1f} MiB",
                      file=sys.stderr)
    finally:
        portal.stop()
        display.stop()

    base_time = statistics.median(results["bare WebKitGTK window"][0])
    base_memory = statistics.median(results["bare WebKitGTK window"][1])
    print(f"\n{args.runs} runs each, medians; ratios against the bare WebKitGTK window\n")
    print("| program | launch to first request | ratio | PSS of the process tree | ratio |")
    print("|---|---|---|---|---|")
    for name, (times, memories) in results.items():
        t, m = statistics.median(times), statistics.median(memories)
        print(f"| {name} | {t * 1000:.0f} ms | {t / base_time:.2f} | {m / 1024:.1f} MiB | "
              f"{m / base_memory:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
