#!/usr/bin/env python3
"""A small stand-in for the business portal, served on 127.0.0.1.

It has a sign-in form that sets a session cookie, a start page with ordinary and new-window links,
and a download, so that the desktop program can be seen doing its job without the real portal. The
end-to-end tests use the same server: they add pages and routes of their own, read the requests it
received, and collect the reports that pages send back to it.
"""

import argparse
import html
import json
import secrets
import socket
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.cookies import SimpleCookie
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SESSION_COOKIE = "korvane_demo_session"


@dataclass
class Request:
    method: str
    path: str
    query: dict
    headers: dict
    body: bytes
    time: float = field(default_factory=time.monotonic)

    @property
    def cookies(self):
        jar = SimpleCookie()
        jar.load(self.headers.get("cookie", ""))
        return {key: morsel.value for key, morsel in jar.items()}


def _page(title, body):
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<style>
body {{ font-family: sans-serif; margin: 0; background: #f4f6f9; color: #1d2733; }}
header {{ background: #1f4e79; color: white; padding: 1rem 2rem; font-size: 1.3rem; }}
main {{ padding: 2rem; max-width: 40rem; }}
form {{ display: grid; gap: .6rem; max-width: 20rem; }}
input, button {{ font-size: 1rem; padding: .4rem; }}
a {{ color: #1f4e79; }}
li {{ margin: .4rem 0; }}
</style></head>
<body><header>Kor Vane Business (demo portal)</header><main>{body}</main></body></html>"""


class Portal:
    """The portal server. Start it with start(), stop it with stop()."""

    def __init__(self, port=0):
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._routes = {}
        self._sessions = set()
        self.requests = []
        self.reports = []
        self._server = ThreadingHTTPServer(("127.0.0.1", port), self._handler_class())
        self._server.daemon_threads = True
        self._connections = set()
        self._thread = None
        self._add_demo_routes()

    # --- running -------------------------------------------------------------------------
    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def start(self):
        # stop() waits until the serving loop looks at its flag again, which it does once per
        # poll interval (half a second by default); the tests stop a server after every case.
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Stops answering, on the connections that are open too, as a server that goes down."""
        self._server.shutdown()
        self._server.server_close()
        with self._lock:
            connections, self._connections = self._connections, set()
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # --- content -------------------------------------------------------------------------
    def add_route(self, path, handler):
        """handler(request) -> (status, headers dict, body): body is bytes, or an iterable of
        byte chunks sent one at a time, with the Content-Length in the headers. A handler that
        returns None drops the connection without an answer."""
        with self._lock:
            self._routes[path] = handler

    def add_page(self, path, body, content_type="text/html; charset=utf-8", headers=None,
                 status=200):
        data = body.encode("utf-8") if isinstance(body, str) else body
        extra = dict(headers or {})

        def handler(_request):
            return status, {"Content-Type": content_type, **extra}, data

        self.add_route(path, handler)

    # --- observation ---------------------------------------------------------------------
    def requests_for(self, path):
        with self._lock:
            return [r for r in self.requests if r.path == path]

    def wait_for_request(self, path, timeout=40, after=0):
        """The first request for `path` (exact, without query) after the first `after` ones."""
        return self._wait(lambda: [r for r in self.requests if r.path == path][after:],
                          timeout, f"no request for {path}")[0]

    def wait_for_report(self, pred, timeout=40):
        """The first report for which `pred` holds (a callable, or a key that must be present)."""
        test = pred if callable(pred) else (lambda r: isinstance(r, dict) and pred in r)
        return self._wait(lambda: [r for r in self.reports if test(r)], timeout,
                          f"no report matching {pred!r}")[0]

    def _wait(self, found, timeout, message):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                result = found()
                if result:
                    return result
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(message)
                self._cond.wait(remaining)

    def _record(self, request):
        with self._cond:
            self.requests.append(request)
            self._cond.notify_all()

    def _add_report(self, report):
        with self._cond:
            self.reports.append(report)
            self._cond.notify_all()

    # --- the demo portal -----------------------------------------------------------------
    def _session_of(self, request):
        token = request.cookies.get(SESSION_COOKIE)
        with self._lock:
            return token if token in self._sessions else None

    def _add_demo_routes(self):
        def redirect(location, extra=None):
            return 303, {"Location": location, **(extra or {})}, b""

        def html_page(title, body, extra=None):
            return 200, {"Content-Type": "text/html; charset=utf-8", **(extra or {})}, \
                _page(title, body).encode()

        def root(request):
            return redirect("/Identity/Account/Login")

        def login(request):
            if request.method == "POST":
                form = urllib.parse.parse_qs(request.body.decode("utf-8", "replace"))
                user = form.get("user", [""])[0].strip()
                if not user:
                    return html_page("Sign in", "<p>Please enter a user name.</p>" + login_form)
                token = secrets.token_urlsafe(24)
                with self._lock:
                    self._sessions.add(token)
                cookie = (f"{SESSION_COOKIE}={token}; Max-Age=2592000; Path=/; HttpOnly; "
                          "SameSite=Lax")
                return redirect("/Home", {"Set-Cookie": cookie})
            if self._session_of(request):
                return redirect("/Home")
            return html_page("Sign in", login_form)

        login_form = """<h1>Sign in</h1>
<form method="post" action="/Identity/Account/Login">
<label>User name <input name="user" autocomplete="username" autofocus></label>
<label>Password <input name="password" type="password" autocomplete="current-password"></label>
<button type="submit">Sign in</button></form>
<p><small>Demo portal: any user name signs in.</small></p>"""

        def home(request):
            if not self._session_of(request):
                return redirect("/Identity/Account/Login")
            return html_page("Home", f"""<h1>Welcome back</h1>
<ul>
<li><a href="/Reports">Monthly reports</a> (an ordinary link, opens in this window)</li>
<li><a href="{self.url('/External')}" target="_blank">Partner site</a>
 (a new-window link: the desktop program swallows it)</li>
<li><a href="/Download/invoice.pdf">Download the latest invoice</a></li>
<li><a href="/Account/Logout">Sign out</a></li>
</ul>""")

        def reports(request):
            return html_page("Reports", '<h1>Monthly reports</h1><p>Nothing to show yet.</p>'
                             '<p><a href="/Home">Back</a></p>')

        def external(request):
            return html_page("Partner site", "<h1>Partner site</h1>")

        def download(request):
            body = b"%PDF-1.4\n% demo invoice\n" + b"0" * 4096 + b"\n%%EOF\n"
            return 200, {"Content-Type": "application/pdf",
                         "Content-Disposition": 'attachment; filename="invoice.pdf"'}, body

        def logout(request):
            token = self._session_of(request)
            if token:
                with self._lock:
                    self._sessions.discard(token)
            return redirect("/Identity/Account/Login",
                            {"Set-Cookie": f"{SESSION_COOKIE}=; Max-Age=0; Path=/"})

        def report_script(request):
            script = ("window.report = function (data) {\n"
                      f"  return fetch('{self.url('/__report')}', {{method: 'POST', "
                      "mode: 'no-cors', keepalive: true, body: JSON.stringify(data)});\n"
                      "};\n")
            return 200, {"Content-Type": "text/javascript"}, script.encode()

        def report(request):
            try:
                self._add_report(json.loads(request.body.decode("utf-8")))
            except ValueError:
                self._add_report({"unparsable": request.body.decode("utf-8", "replace")})
            return 204, {"Access-Control-Allow-Origin": "*"}, b""

        for path, handler in {"/": root, "/Identity/Account/Login": login, "/Home": home,
                              "/Reports": reports, "/External": external,
                              "/Download/invoice.pdf": download, "/Account/Logout": logout,
                              "/__report.js": report_script, "/__report": report}.items():
            self._routes[path] = handler

    def _handler_class(self):
        portal = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):  # Quiet: the tests read portal.requests.
                pass

            def setup(self):
                super().setup()
                with portal._lock:
                    portal._connections.add(self.connection)

            def finish(self):
                with portal._lock:
                    portal._connections.discard(self.connection)
                super().finish()

            def _serve(self):
                parsed = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, parsed.path,
                                  urllib.parse.parse_qs(parsed.query),
                                  {k.lower(): v for k, v in self.headers.items()}, body)
                portal._record(request)
                with portal._lock:
                    handler = portal._routes.get(parsed.path)
                if self.command == "OPTIONS":
                    status, headers, data = 204, {
                        "Access-Control-Allow-Origin": "*",
                        "Access-Control-Allow-Methods": "GET, POST",
                        "Access-Control-Allow-Headers": "*"}, b""
                elif handler is None:
                    status, headers, data = 404, {"Content-Type": "text/plain"}, b"not found"
                else:
                    answer = handler(request)
                    if answer is None:
                        self.close_connection = True
                        self.connection.shutdown(socket.SHUT_RDWR)
                        return
                    status, headers, data = answer
                self.send_response(status)
                headers = dict(headers)
                headers.setdefault("Cache-Control", "no-store")
                # A body that is not bytes is an iterable of chunks, sent one by one (a slow
                # download); its handler gives the Content-Length.
                streamed = not isinstance(data, (bytes, bytearray))
                if not streamed:
                    headers["Content-Length"] = str(len(data))
                for key, value in headers.items():
                    self.send_header(key, value)
                self.end_headers()
                if self.command == "HEAD":
                    return
                if not streamed:
                    self.wfile.write(data)
                    return
                try:
                    for chunk in data:
                        self.wfile.write(chunk)
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True

            do_GET = do_POST = do_HEAD = do_OPTIONS = _serve

        return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free)")
    args = parser.parse_args()
    portal = Portal(args.port).start()
    print(portal.url("/Identity/Account/Login"), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        portal.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
