#!/usr/bin/env python3
"""A realistic portal through a working day: the program side by side with a bare WebKitGTK
window and with Chromium's app mode, in one run, each with a persistent profile of its own.

The portal is generated here (nothing bulky is committed): ten pages (a dashboard with a table
of 2,000 rows built by ten scripts, forms, tables, an image gallery), six style sheets, ten
scripts, three fonts and ten images. Pages are dynamic (`no-cache`); the static files are sent
with `Cache-Control: public, max-age=604800`; every answer waits the server latency first.

Each run, for each contender in turn (interleaved), on a fresh profile:
  1. cold start: launch to the page's load event and to its first contentful paint, the
     requests the start made, PSS of the whole process tree after the load; a few seconds of
     work; the window closed through the window manager;
  2. warm start on the same profile: the same figures; the window closed right at the load;
  3. start again: the requests it made show whether step 2's close kept the cache; then a
     working day of navigations among the ten pages, PSS after it, PSS after a minute
     minimised; the window closed.
Medians over the runs and ratios are printed as a table and written to bench/results.md.

    /usr/bin/python3 bench/portal_day.py [--runs 3] [--latency-ms 30] [--navigations 300]
        [--minimised-seconds 60] [--only KorVane,chromium] [--no-write]
"""

import argparse
import datetime
import os
import pathlib
import platform
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import benchlib  # noqa: E402

STATIC_CACHE = "public, max-age=604800"
PAGES = 10
STYLE_SHEETS = 6
SCRIPTS = 10
FONTS = 3
IMAGES = 10
TABLE_ROWS = 2000


# --- the portal ---------------------------------------------------------------------------
def png(width, height, seed):
    """A photograph-like PNG: noise compresses about as badly as a photograph does."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(width * 3))
                    for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def font_files():
    found = sorted(pathlib.Path("/usr/share/fonts").rglob("*.ttf"))
    if len(found) < FONTS:
        raise SystemExit("the benchmark needs three TrueType fonts under /usr/share/fonts "
                         "(Debian's fonts-dejavu-core)")
    return [path.read_bytes() for path in found[:FONTS]]


def style_sheet(n):
    rules = [f"@font-face {{ font-family: portal{n}; src: url(/static/font{n}.ttf); }}"
             if n < FONTS else ""]
    for i in range(400):
        rules.append(f".c{n}-{i} {{ margin: {i % 7}px; padding: {i % 5}px; "
                     f"color: #{(i * 2654435761 + n) & 0xFFFFFF:06x}; "
                     f"border-bottom: 1px solid #{(i * 40503 + n) & 0xFFFFFF:06x}; }}")
    # Each font is used by some text of every page, so that every page needs all three.
    if n < FONTS:
        rules.append(f"{['header', 'nav', 'main'][n]} {{ font-family: portal{n}, sans-serif; }}")
    rules.append("table { border-collapse: collapse; } td { padding: 2px 6px; }")
    return "\n".join(rules)


def script(n):
    # Each script builds a tenth of the dashboard's table, or of another page's content, and
    # carries a realistic amount of code besides.
    rows_per_script = TABLE_ROWS // SCRIPTS
    helpers = "\n".join(f"function helper{n}_{i}(x) {{ return (x * {i + 3}) % {n + 7} + "
                        f"String(x).length; }}" for i in range(300))
    return f"""(function () {{
{helpers}
const table = document.getElementById('rows');
if (table) {{
  const body = document.createElement('tbody');
  for (let r = 0; r < {rows_per_script}; r++) {{
    const row = body.insertRow();
    const id = {n * rows_per_script} + r;
    for (const value of [id, 'Customer ' + id, 'Order ' + helper{n}_1(id), (id * 37 % 1000) +
                         ' EUR', ['open', 'paid', 'late'][id % 3]]) {{
      row.insertCell().textContent = value;
    }}
    row.className = 'c{n}-' + (id % 400);
  }}
  table.appendChild(body);
}}
const form = document.getElementById('form');
if (form) {{
  for (let f = 0; f < 12; f++) {{
    const label = document.createElement('label');
    label.textContent = 'Field {n}.' + f + ' ';
    label.appendChild(document.createElement('input'));
    form.appendChild(label);
  }}
}}
}})();"""


def page(index, day):
    kind = ["dashboard", "form", "table", "gallery"][index % 4] if index else "dashboard"
    links = "".join(f'<link rel="stylesheet" href="/static/style{n}.css">'
                    for n in range(STYLE_SHEETS))
    scripts = "".join(f'<script src="/static/script{n}.js"></script>' for n in range(SCRIPTS))
    images = "".join(f'<img src="/static/image{n}.png" width="120" height="90" alt="">'
                     for n in range(IMAGES))
    content = {
        "dashboard": '<table id="rows"></table>',
        "table": '<table id="rows"></table>',
        "form": '<form id="form"></form>',
        "gallery": "<p>Documents</p>",
    }[kind]
    return f"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Portal</title>{links}
<script>
(() => {{
  const beacon = (what) => fetch('/beacon/' + what + '?page={index}', {{keepalive: true}});
  let painted = false;
  const paint = () => {{ if (!painted) {{ painted = true; beacon('paint'); }} }};
  if (window.PerformanceObserver &&
      (PerformanceObserver.supportedEntryTypes || []).includes('paint')) {{
    new PerformanceObserver((list) => {{
      if (list.getEntries().some((e) => e.name === 'first-contentful-paint')) paint();
    }}).observe({{type: 'paint', buffered: true}});
  }} else {{
    addEventListener('DOMContentLoaded',
                     () => requestAnimationFrame(() => setTimeout(paint, 0)));
  }}
  addEventListener('load', () => {{
    beacon('load');
    const day = {day};
    if (day > 0) {{
      const step = Number(new URLSearchParams(location.search).get('step') || 0);
      if (step >= day) {{ beacon('day-done'); return; }}
      setTimeout(() => {{ location.href = '/portal/p' + ((step + 1) % {PAGES}) +
                                          '?step=' + (step + 1); }}, 100);
    }}
  }});
}})();
</script></head>
<body><header class="c0-1">KorVane portal - page {index}</header>
<nav>{"".join(f'<a href="/portal/p{n}">Page {n}</a> ' for n in range(PAGES))}</nav>
<main>{content}{images}</main>{scripts}</body></html>"""


class PortalSite:
    """The generated portal on a local test server, with a latency before every answer."""

    def __init__(self, latency):
        self.latency = latency
        self.day = 0  # Navigations of the working day; 0: none.
        self.server = harness.Portal()
        fonts = font_files()
        static = {}
        for n in range(STYLE_SHEETS):
            static[f"/static/style{n}.css"] = ("text/css", style_sheet(n).encode())
        for n in range(SCRIPTS):
            static[f"/static/script{n}.js"] = ("text/javascript", script(n).encode())
        for n in range(FONTS):
            static[f"/static/font{n}.ttf"] = ("font/ttf", fonts[n])
        for n in range(IMAGES):
            static[f"/static/image{n}.png"] = ("image/png", png(160, 120, n))
        for path, (kind, body) in static.items():
            self.server.add_route(path, self._static(kind, body))
        for n in range(PAGES):
            self.server.add_route(f"/portal/p{n}", self._page(n))
        for what in ("load", "paint", "day-done"):
            self.server.add_route(f"/beacon/{what}", lambda _r: (204, {}, b""))
        self.static_count = len(static)

    def _static(self, kind, body):
        def handler(_request):
            time.sleep(self.latency)
            return 200, {"Content-Type": kind, "Cache-Control": STATIC_CACHE}, body
        return handler

    def _page(self, index):
        def handler(_request):
            time.sleep(self.latency)
            return 200, {"Content-Type": "text/html; charset=utf-8",
                         "Cache-Control": "no-cache"}, page(index, self.day).encode()
        return handler

    def start(self):
        self.server.start()
        return self

    def stop(self):
        self.server.stop()

    @property
    def start_url(self):
        return self.server.url("/portal/p0")

    def mark(self):
        return len(self.server.requests)

    def requests_since(self, mark):
        return self.server.requests[mark:]

    def wait_beacon(self, what, mark, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for request in self.server.requests[mark:]:
                if request.path == f"/beacon/{what}":
                    return request
            time.sleep(0.01)
        raise TimeoutError(f"no {what} beacon")


# --- the contenders -----------------------------------------------------------------------
class Contender:
    def __init__(self, name, argv, env=None, profile_args=None):
        self.name = name
        self.argv = argv
        self.env = env or {}
        self.profile_args = profile_args or (lambda home: [])


def contenders(build, url):
    program = build / "korvane-business-desktop"
    found = [
        Contender("KorVane", [str(program)], {"KORVANE_APP_URL": url}),
        Contender("bare WebKitGTK window", [str(build / "bench" / "bare-webview"), url]),
    ]
    chromium = shutil.which("chromium")
    if chromium:
        found.append(Contender(
            "chromium --app", [chromium, f"--app={url}", "--no-sandbox", "--disable-gpu",
                               "--no-first-run", "--disable-background-networking",
                               "--disable-component-update", "--disable-sync",
                               "--disable-quic", "--window-size=1280,800",
                               "--password-store=basic"],
            profile_args=lambda home: [f"--user-data-dir={home / 'chromium'}"]))
    return found


class Session:
    """One start of a contender on its profile."""

    def __init__(self, display, site, contender, home):
        self.site = site
        self.mark = site.mark()
        argv = contender.argv + contender.profile_args(home)
        self.started = time.monotonic()
        self.app = harness.App(display, home, env=contender.env, binary=argv[0], args=argv[1:])

    def wait_loaded(self):
        load = self.site.wait_beacon("load", self.mark)
        paint = self.site.wait_beacon("paint", self.mark)
        requests = [r for r in self.site.requests_since(self.mark)
                    if not r.path.startswith("/beacon/") and r.time <= load.time]
        return load.time - self.started, paint.time - self.started, len(requests)

    def pss(self):
        return benchlib.pss_kib(self.app.process_tree())

    def close(self, timeout=30):
        """Closes the window through the window manager and waits for every process to end."""
        pids = self.app.process_tree()
        try:
            # A minimised window is not visible, so it is not searched for again.
            if self.app.window is None:
                self.app.wait_window(timeout=20)
        except (TimeoutError, RuntimeError) as error:
            print(f"  no window to close ({error}); the program is killed", file=sys.stderr)
            self.app.cleanup()
            return
        self.app.close()
        try:
            self.app.wait_exit(timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"  the window's close did not end the program in {timeout} s",
                  file=sys.stderr)
        benchlib.wait_gone(pids, timeout=timeout)
        self.app.cleanup()


def run_one(display, site, contender, args):
    """The three starts of one contender on a fresh profile; a dict of figures."""
    home = harness.make_home(tempfile.mkdtemp(prefix="korvane-day-"))
    figures = {}
    try:
        site.day = 0
        session = Session(display, site, contender, home)
        try:
            figures["cold load"], figures["cold paint"], figures["cold requests"] = \
                session.wait_loaded()
            time.sleep(args.settle)
            figures["pss after load"] = session.pss()
            time.sleep(args.work)
        finally:
            session.close()

        session = Session(display, site, contender, home)
        try:
            figures["warm load"], figures["warm paint"], figures["warm requests"] = \
                session.wait_loaded()
        finally:
            session.close()

        site.day = args.navigations
        session = Session(display, site, contender, home)
        try:
            _, _, figures["requests after a close at the load"] = session.wait_loaded()
            if args.navigations:
                site.wait_beacon("day-done", session.mark, timeout=60 + args.navigations * 2)
                time.sleep(args.settle)
                figures["pss after the day"] = session.pss()
            if args.minimised_seconds:
                window = session.app.wait_window()  # Remembered for the close.
                display.run(["xdotool", "windowminimize", "--sync", str(window)], check=False)
                time.sleep(args.minimised_seconds)
                figures["pss minimised"] = session.pss()
        finally:
            site.day = 0
            session.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return figures


# --- the report ---------------------------------------------------------------------------
def machine():
    cpu = "unknown processor"
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    memory = int(pathlib.Path("/proc/meminfo").read_text().split()[1]) // 1024 // 1024
    load = os.getloadavg()[0]
    return (f"{platform.system()} {platform.release()}, {cpu}, {os.cpu_count()} cores, "
            f"{memory} GiB, load {load:.2f} at the end; Xvfb + openbox, software rendering")


UNITS = {"cold load": "ms", "cold paint": "ms", "cold requests": "n", "warm load": "ms",
         "warm paint": "ms", "warm requests": "n", "requests after a close at the load": "n",
         "pss after load": "MiB", "pss after the day": "MiB", "pss minimised": "MiB"}


def show(value, unit):
    if value is None:
        return "-"
    if unit == "ms":
        return f"{value * 1000:.0f} ms"
    if unit == "MiB":
        return f"{value / 1024:.0f} MiB"
    return f"{value:g}"


def table(results, args, base="bare WebKitGTK window", second="chromium --app"):
    def median(name, key):
        values = [r[key] for r in results[name] if key in r]
        return statistics.median(values) if values else None

    columns = list(UNITS.items())
    lines = ["| | " + " | ".join(c for c, _ in columns) + " |",
             "|---|" + "---|" * len(columns)]

    for name in results:
        lines.append(f"| {name} | " + " | ".join(show(median(name, c), u) for c, u in columns) +
                     " |")
    ratios = []
    for other in (second, base):
        if "KorVane" not in results or other not in results:
            continue
        cells = []
        for column, unit in columns:
            ours, theirs = median("KorVane", column), median(other, column)
            cells.append(f"{ours / theirs:.2f}" if unit != "n" and ours and theirs else "")
        ratios.append(f"| KorVane / {other} | " + " | ".join(cells) + " |")
    growth = []
    for name in results:
        after, day = median(name, "pss after load"), median(name, "pss after the day")
        if after and day:
            growth.append(f"{name}: {100 * (day - after) / after:+.0f} %")
    text = "\n".join(lines + ratios)
    if growth:
        text += "\n\nGrowth over the working day (PSS after it against PSS after the load): " + \
            "; ".join(growth) + "."
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--latency-ms", type=float, default=30)
    parser.add_argument("--navigations", type=int, default=300)
    parser.add_argument("--minimised-seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between a load and the memory reading")
    parser.add_argument("--work", type=float, default=3.0,
                        help="seconds of work before the first close")
    parser.add_argument("--only", help="comma-separated contender names (a prefix is enough)")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME:VAR=VALUE,...",
                        help="also run the program under this name with these environment "
                             "variables (repeatable), to compare a setting side by side")
    parser.add_argument("--no-write", action="store_true", help="do not write bench/results.md")
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "korvane-business-desktop",
                    "bare-webview"], check=True, stdout=subprocess.DEVNULL)

    display = harness.Display().start()
    # A desktop session has a session bus; every contender talks to it as it would there.
    bus = harness.SessionBus().start()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    site = PortalSite(args.latency_ms / 1000).start()
    chosen = contenders(build, site.start_url)
    for variant in args.variant:
        name, _, assignments = variant.partition(":")
        extra = dict(a.split("=", 1) for a in assignments.split(",") if a)
        chosen.insert(1, Contender(name, chosen[0].argv,
                                   {**chosen[0].env, **extra}))
    if args.only:
        wanted = [w.strip() for w in args.only.split(",")]
        chosen = [c for c in chosen if any(c.name.startswith(w) for w in wanted)]
    results = {c.name: [] for c in chosen}
    started = datetime.datetime.now(datetime.timezone.utc)
    try:
        for run in range(args.runs):
            for contender in chosen:
                figures = run_one(display, site, contender, args)
                results[contender.name].append(figures)
                print(f"run {run + 1}, {contender.name}: " + ", ".join(
                    f"{k} {show(v, UNITS[k])}" for k, v in figures.items()), file=sys.stderr)
    finally:
        site.stop()
        bus.stop()
        display.stop()

    summary = table(results, args)
    header = (f"Realistic portal ({site.static_count} static files, {args.latency_ms:g} ms server "
              f"latency), medians of {args.runs} interleaved runs, {args.navigations} "
              f"navigations in the working day, {args.minimised_seconds:g} s minimised.\n"
              f"Machine: {machine()}.\nRun: {started:%Y-%m-%d %H:%M} UTC.\n")
    print("\n" + header + "\n" + summary)
    if not args.no_write:
        results_file = ROOT / "bench" / "results.md"
        results_file.write_text("# Benchmark results\n\nWritten by `bench/portal_day.py`.\n\n" +
                                header + "\n" + summary + "\n")
        print(f"\nwritten to {results_file}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
