#!/usr/bin/env python3
"""Starts the built program: on the user's display when there is one, otherwise under Xvfb with
a window manager, where it waits for the page and saves a screenshot. A build for the placeholder
portal host is pointed at a demo portal on 127.0.0.1 through KORVANE_APP_URL."""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402


def portal_host(build_dir):
    cache = (build_dir / "CMakeCache.txt").read_text()
    match = re.search(r"^KORVANE_PORTAL_HOST:STRING=(.*)$", cache, re.MULTILINE)
    return match.group(1) if match else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--screenshot", default=None,
                        help="where to save the screenshot when there is no display")
    parser.add_argument("--seconds", type=float, default=None,
                        help="without a display: keep the program running this long (default: "
                             "until Ctrl+C when interactive, else stop after the screenshot)")
    args = parser.parse_args()
    build_dir = (ROOT / args.build_dir).resolve()
    program = build_dir / "korvane-business-desktop"

    host = portal_host(build_dir)
    portal = None
    env = {}
    if host.endswith(".example") and "KORVANE_APP_URL" not in os.environ:
        portal = harness.Portal().start()
        env["KORVANE_APP_URL"] = portal.url("/Identity/Account/Login")
        print(f"The build carries the placeholder portal host {host}; showing the demo portal "
              f"at {env['KORVANE_APP_URL']} instead.")
    elif "KORVANE_APP_URL" in os.environ:
        env["KORVANE_APP_URL"] = os.environ["KORVANE_APP_URL"]

    try:
        if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
            return subprocess.call([str(program)], env={**os.environ, **env})
        return run_headless(program, env, portal, args, build_dir)
    finally:
        if portal:
            portal.stop()


def run_headless(program, env, portal, args, build_dir):
    print("No display: starting the program under Xvfb with a window manager.")
    display = harness.Display().start()
    home = pathlib.Path.home()
    app = None
    try:
        app = harness.App(display, home, binary=program, env=env,
                          app_url=env.get("KORVANE_APP_URL"))
        # The program keeps the user's own data folders; only the display is borrowed.
        app.wait_window(timeout=60)
        if portal:
            portal.wait_for_request("/Identity/Account/Login", timeout=60)
        time.sleep(3)  # Let the page paint.
        shot = pathlib.Path(args.screenshot or build_dir / "screenshot.png").resolve()
        app.screenshot(shot)
        print(f"The window is up; screenshot saved to {shot}")
        seconds = args.seconds
        if seconds is None and sys.stdin.isatty():
            print("Press Ctrl+C to stop.")
            try:
                app.proc.wait()
            except KeyboardInterrupt:
                pass
        elif seconds:
            time.sleep(seconds)
        return 0
    finally:
        if app:
            app.kill()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
