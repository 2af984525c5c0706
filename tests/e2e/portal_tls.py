"""Lets a test serve the real portal address (https:// + the build's portal host) from the local
test portal, so that what the program does with its built-in address can be seen.

The program is started with an HTTPS proxy on 127.0.0.1 (the https_proxy variable) and in a
mount namespace of its own in which the system's certificate bundle is replaced by a test
authority made for this run. The proxy accepts CONNECT only for the portal host, completes TLS
with a certificate of that authority and hands the decrypted stream to the test portal. Nothing
leaves the machine: the portal host is never looked up, and every other CONNECT is refused and
recorded. Needs root (for the mount namespace) and openssl; `available()` says why not.
"""

import os
import pathlib
import socket
import ssl
import subprocess
import threading

import harness

PORTAL_HOST = os.environ.get("KORVANE_PORTAL_HOST", "portal.korvane.example")
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def _run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=60)


def _split_host(host):
    """(name, port) of a portal host such as "portal.example" or "localhost:8443"."""
    name, _, port = host.rpartition(":") if ":" in host else (host, "", "443")
    return name, int(port)


def make_certificates(directory, host_name):
    """A test authority and a server certificate for `host_name` signed by it."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    steps = [
        ["openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=KorVane end-to-end test authority",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr",
         "-subj", f"/CN={host_name}"],
        ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"],
    ]
    kind = "IP" if host_name.replace(".", "").isdigit() else "DNS"
    (directory / "server.ext").write_text(
        f"subjectAltName={kind}:{host_name}\nbasicConstraints=CA:FALSE\n"
        "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    for argv in steps:
        result = _run(argv, directory)
        if result.returncode != 0:
            raise RuntimeError(f"{argv[:2]} failed: {result.stderr.strip()}")
    return directory / "ca.pem", directory / "server.pem", directory / "server.key"


def available(directory):
    """None when the program can be started this way here, else the reason it cannot."""
    if os.geteuid() != 0:
        return "a mount namespace of the program's own needs root"
    if not os.path.exists(CA_BUNDLE):
        return f"{CA_BUNDLE} is missing"
    try:
        ca, _, _ = make_certificates(directory, "probe.invalid")
    except (OSError, RuntimeError) as error:
        return f"openssl cannot make test certificates: {error}"
    result = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
         'mount --bind "$0" "$1"', str(ca), CA_BUNDLE],
        capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        return f"no private mount namespace: {result.stderr.strip()}"
    return None


class PortalInterception:
    """The HTTPS proxy that answers for the portal host with the test portal `portal`."""

    def __init__(self, portal, directory, host=PORTAL_HOST):
        self.portal = portal
        self.host = host
        self.host_name, self.host_port = _split_host(host)
        self.ca, cert, key = make_certificates(directory, self.host_name)
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._lock = threading.Lock()
        self.connects = []  # The target of every CONNECT, in order.
        self._sockets = []
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._thread = threading.Thread(target=self._serve, daemon=True)

    @property
    def proxy_url(self):
        return f"http://127.0.0.1:{self._listener.getsockname()[1]}"

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        _stop_listening(self._listener, self._thread)
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for sock in sockets:
            _end(sock)

    def launch_options(self, env=None):
        """Keyword arguments for the `launch` fixture that start the program behind the proxy."""
        return {
            "env": {"https_proxy": self.proxy_url, "HTTPS_PROXY": self.proxy_url,
                    "no_proxy": "127.0.0.1,localhost", **(env or {})},
            "binary": "unshare",
            "args": ("--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                     'mount --bind "$0" "$1" && exec "$2"', str(self.ca), CA_BUNDLE,
                     str(harness.PROGRAM)),
        }

    # --- the proxy -----------------------------------------------------------------------
    def _track(self, sock):
        with self._lock:
            self._sockets.append(sock)
        return sock

    def _serve(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(self._track(conn),), daemon=True).start()

    def _handle(self, conn):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                head += chunk
            words = head.split(b"\r\n", 1)[0].decode("latin-1").split()
            target = words[1] if len(words) > 1 else ""
            with self._lock:
                self.connects.append(target)
            if words[:1] != ["CONNECT"] or target != f"{self.host_name}:{self.host_port}":
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            tls = self._track(self._tls.wrap_socket(conn, server_side=True))
            upstream = self._track(socket.create_connection(("127.0.0.1", self.portal.port)))
            threading.Thread(target=_pipe, args=(upstream, tls), daemon=True).start()
            _pipe(tls, upstream)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def _stop_listening(listener, thread):
    """Stops accepting on `listener` and waits until its accepting `thread` has ended. Closing
    the socket alone does not wake a thread blocked in accept(): such a thread went on accepting,
    and was seen taking the connections of a later test's proxy in the same test run and
    answering them with its own, older certificate, which the program rightly refused. Shutting
    the socket down wakes the thread."""
    try:
        listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    if thread.is_alive():
        thread.join(timeout=30)
    listener.close()


def _end(sock):
    """Closes a connection, waking a thread blocked reading it (close() alone would not)."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


def _pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except (OSError, ssl.SSLError):
        pass
    finally:
        for sock in (source, sink):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class PortalTlsFront:
    """The test portal behind TLS on 127.0.0.1, for a client that maps the portal host to this
    address itself (a browser's host resolver rules) and accepts the test authority's
    certificate. Unlike the proxy above it needs no namespace."""

    def __init__(self, portal, directory, host=PORTAL_HOST):
        self.portal = portal
        self.host_name, _ = _split_host(host)
        _, cert, key = make_certificates(directory, self.host_name)
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._lock = threading.Lock()
        self._sockets = []

    @property
    def port(self):
        return self._listener.getsockname()[1]

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        _stop_listening(self._listener, self._thread)
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for sock in sockets:
            _end(sock)

    def _serve(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(conn,), daemon=True).start()

    def _handle(self, conn):
        try:
            tls = self._tls.wrap_socket(conn, server_side=True)
            upstream = socket.create_connection(("127.0.0.1", self.portal.port))
            with self._lock:
                self._sockets += [tls, upstream]
            threading.Thread(target=_pipe, args=(upstream, tls), daemon=True).start()
            _pipe(tls, upstream)
        except (OSError, ssl.SSLError):
            conn.close()
