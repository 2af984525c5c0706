"""A portal whose certificate does not check out is never shown: the connection stops at the
handshake, so the server never receives a request, and the window shows the web view's error
page instead."""

import shutil
import socket
import ssl
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest
from PIL import Image

import harness


class UntrustedServer:
    """An HTTPS server on 127.0.0.1 with a self-signed certificate that counts handshakes and
    records the requests that get through."""

    def __init__(self, directory):
        key, cert = directory / "key.pem", directory / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(key), "-out", str(cert)], check=True,
                       capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.certificate = cert
        self.handshakes = 0
        self.failed_handshakes = 0
        self.requests = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<p>secret page</p>")

            def log_message(self, *args):
                pass

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            def get_request(self):
                sock, address = self.socket.accept()
                server.handshakes += 1
                try:
                    return context.wrap_socket(sock, server_side=True), address
                except OSError:
                    server.failed_handshakes += 1
                    sock.close()
                    raise

            def handle_error(self, request, client_address):
                pass

        self._server = Server(("127.0.0.1", 0), Handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self._server.server_address[1]}{path}"

    def get_as_trusting_client(self, path):
        """Asks for `path` as a client that trusts the certificate."""
        context = ssl.create_default_context(cafile=str(self.certificate))
        port = self._server.server_address[1]
        with socket.create_connection(("127.0.0.1", port), timeout=10) as raw, \
                context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                        .encode())
            return tls.recv(100)

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def test_untrusted_certificate_shows_the_error_page_and_sends_nothing(launch, tmp_path):
    if not shutil.which("openssl"):
        pytest.skip("openssl is needed to make a certificate")
    server = UntrustedServer(tmp_path)
    try:
        app = launch(app_url=server.url("/Identity/Account/Login"))
        app.wait_window()
        harness.wait_until(lambda: server.handshakes > 0, timeout=20,
                           message="the program never tried to connect")

        # Something is shown: the error page, not an empty window. It shows once the load has
        # ended, and every handshake has failed, so no request can follow on them.
        def error_page_shown():
            shot = app.screenshot(tmp_path / "shot.png")
            x, y, width, height = app.client_geometry()
            with Image.open(shot) as image:
                client = image.convert("RGB").crop((x, y, x + width, y + height))
                return len(client.getcolors(maxcolors=1 << 20)) > 2
        harness.wait_until(error_page_shown, timeout=30, message="no error page was shown")
        harness.wait_until(lambda: server.failed_handshakes == server.handshakes, timeout=10,
                           message="a handshake went through")
        assert server.requests == []
        assert app.proc.poll() is None

        # The server records a request that does get through.
        assert server.get_as_trusting_client("/control").startswith(b"HTTP/1.")
        harness.wait_until(lambda: server.requests == ["/control"], timeout=10,
                           message="the server did not record the request that got through")
    finally:
        server.stop()
