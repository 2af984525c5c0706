#!/usr/bin/env python3
"""Start-up reliability on a loaded machine: starts the program many times, each time with a fresh
home, with its portal address on the start address's own site over TLS (served by the local
test portal through the interception proxy of tests/e2e/portal_tls.py, so it needs root), while
busy loops keep every core occupied. For each launch it counts whether the window stayed blank
(the portal's page never reported that it loaded) and how many times the login page was
requested. Goal: no blank window, one request for the login page per launch.

    /usr/bin/python3 bench/startup_reliability.py [--runs 200] [--busy-loops 2]
        [--app-url-path /Identity/Account/Login?from=env]
"""

import argparse
import collections
import multiprocessing
import os
import pathlib
import shutil
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import portal_tls  # noqa: E402

LOGIN_PATH = "/Identity/Account/Login"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in</title></head>
<body><h1>Sign in</h1>
<script>fetch('/__report', {method: 'POST', body: JSON.stringify({kind: 'load'})});</script>
</body></html>"""


def busy_loop():
    while True:
        pass


def document_requests(portal):
    return [r for r in portal.requests_for(LOGIN_PATH)
            if r.method == "GET" and r.headers.get("sec-fetch-dest") == "document"]


def launch_once(display, portal, tls, env, timeout):
    """(blank, login-page requests) of one launch."""
    reports_before = len([r for r in portal.reports if r.get("kind") == "load"])
    requests_before = len(document_requests(portal))
    home = harness.make_home(tempfile.mkdtemp(prefix="korvane-reliability-"))
    app = harness.App(display, home, **tls.launch_options(env=env))
    blank = False
    try:
        try:
            app.wait_window(timeout=timeout)
            portal.wait_for_report(
                lambda r: r.get("kind") == "load" and
                len([x for x in portal.reports if x.get("kind") == "load"]) > reports_before,
                timeout=timeout)
        except (TimeoutError, RuntimeError):
            blank = True
        # Late requests of this launch still count: give the window a moment more.
        time.sleep(1)
        requests = len(document_requests(portal)) - requests_before
        if app.window:
            app.close()
            try:
                app.wait_exit(timeout=30)
            except Exception:  # noqa: BLE001  (a stuck program is ended below)
                pass
    finally:
        app.cleanup()
        shutil.rmtree(home, ignore_errors=True)
    return blank, requests


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--busy-loops", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--app-url-path", default=None,
                        help="set KORVANE_APP_URL to this path on the portal's own site")
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="korvane-reliability-tls-"))
    reason = portal_tls.available(work / "probe")
    if reason:
        sys.exit(f"cannot serve the portal address locally: {reason}")
    display = harness.Display().start()
    portal = harness.Portal().start()
    portal.add_page(LOGIN_PATH, PAGE)
    tls = portal_tls.PortalInterception(portal, work / "tls").start()
    env = {}
    if args.app_url_path:
        env["KORVANE_APP_URL"] = f"https://{tls.host}{args.app_url_path}"
    loops = [multiprocessing.Process(target=busy_loop, daemon=True)
             for _ in range(args.busy_loops)]
    for loop in loops:
        loop.start()
    blank = 0
    per_launch = collections.Counter()
    try:
        for run in range(1, args.runs + 1):
            was_blank, requests = launch_once(display, portal, tls, env, args.timeout)
            blank += was_blank
            per_launch[requests] += 1
            print(f"launch {run}: {'BLANK' if was_blank else 'page shown'}, "
                  f"{requests} login-page request(s)", flush=True)
    finally:
        for loop in loops:
            loop.terminate()
        tls.stop()
        portal.stop()
        display.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"\n{args.runs} launches, {args.busy_loops} busy loops: {blank} blank window(s)")
    for requests, count in sorted(per_launch.items()):
        print(f"  {count} launch(es) with {requests} login-page request(s)")


if __name__ == "__main__":
    main()
