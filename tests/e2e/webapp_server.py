"""A stand-in for the service's web application, on loopback, over HTTPS and plain HTTP.

Every request is recorded (host, path, user agent, time). Pages are registered by path; a path
can be told to answer late, never answer, or drop the connection, request by request. Pages
built by `pages.py` post what they see (location, storage, user agent) to /__e2e/report, and
those reports are kept too, so a test reads what the page saw in the real engine.
"""

from __future__ import annotations

import json
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler

REPORT_PATH = "/__e2e/report"

# What a path does with one request.
OK = "ok"
STALL = "stall"  # read the request, never answer (until the server is reset or stopped)
DROP = "drop"  # read the request, close the connection without a word


def delay(seconds: float) -> tuple[str, float]:
    return ("delay", seconds)


@dataclass
class Request:
    time: float
    scheme: str
    host: str
    path: str
    query: str
    method: str
    user_agent: str
    behaviour: str = OK


@dataclass
class Report:
    time: float
    host: str
    user_agent: str
    data: dict = field(default_factory=dict)

    def __getitem__(self, key):
        return self.data.get(key)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "e2e-webapp"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _target(self) -> tuple[str, str, str]:
        # Requests forwarded by the proxy for plain http carry the absolute form.
        raw = self.path
        parsed = urllib.parse.urlsplit(raw)
        host = parsed.hostname or urllib.parse.urlsplit("//" + self.headers.get("Host", "")).hostname or ""
        return host.lower(), parsed.path or "/", parsed.query

    def _handle(self) -> None:
        app: WebAppServer = self.server.app  # type: ignore[attr-defined]
        host, path, query = self._target()
        body = b""
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            body = self.rfile.read(length)
        ua = self.headers.get("User-Agent", "")

        if path == REPORT_PATH:
            app._add_report(host, ua, body)
            self._answer(204, b"", "text/plain")
            return

        behaviour = app._next_behaviour(path)
        app._add_request(Request(time.monotonic(), self.server.scheme, host, path, query,  # type: ignore
                                 self.command, ua, behaviour if isinstance(behaviour, str) else "delay"))
        if behaviour == STALL:
            app._stall_released.wait()
            self.close_connection = True
            return
        if behaviour == DROP:
            self.close_connection = True
            return
        if isinstance(behaviour, tuple):
            if app._stall_released.wait(behaviour[1]):
                self.close_connection = True
                return
        status, content, ctype = app._content_for(host, path, query)
        self._answer(status, content, ctype)

    def _answer(self, status: int, content: bytes, ctype: str) -> None:
        try:
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(content)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(content)
        except OSError:
            self.close_connection = True

    do_GET = do_POST = do_HEAD = _handle


class _Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, app: "WebAppServer", tls: ssl.SSLContext | None):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.app = app
        self.tls = tls
        self.scheme = "https" if tls else "http"

    def verify_request(self, request, client_address) -> bool:
        if self.app.refusing:
            self.app._add_refused()
            try:
                request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return False
        return True

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that never finishes it
        # cannot hold up the others.
        if self.tls is not None:
            try:
                request.settimeout(10)
                request = self.tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (OSError, ssl.SSLError):
                request.close()
                return
        try:
            super().finish_request(request, client_address)
        except (OSError, ssl.SSLError):
            pass
        finally:
            request.close()


class WebAppServer:
    """HTTPS and HTTP on two loopback ports; `proxy` sends the test hosts here."""

    def __init__(self, certfile: str, keyfile: str):
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(certfile, keyfile)
        self._lock = threading.Condition()
        self._https = _Server(self, tls)
        self._http = _Server(self, None)
        self._threads: list[threading.Thread] = []
        self._stall_released = threading.Event()
        self.refusing = False
        self.requests: list[Request] = []
        self.reports: list[Report] = []
        self.refused = 0
        self._pages: dict[str, tuple[int, bytes, str]] = {}
        self._behaviours: dict[str, list] = {}
        self.default_page = None  # callable(host, path, query) -> (status, bytes, type) or None

    @property
    def https_port(self) -> int:
        return self._https.server_address[1]

    @property
    def http_port(self) -> int:
        return self._http.server_address[1]

    def start(self) -> "WebAppServer":
        for srv in (self._https, self._http):
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            t.start()
            self._threads.append(t)
        return self

    def stop(self) -> None:
        self._stall_released.set()
        for srv in (self._https, self._http):
            srv.shutdown()
            srv.server_close()

    # --- configuration -----------------------------------------------------------------------
    def reset(self) -> None:
        """Forgets pages, behaviours and records; lets every stalled request go."""
        self._stall_released.set()
        with self._lock:
            self._stall_released = threading.Event()
            self.requests.clear()
            self.reports.clear()
            self.refused = 0
            self._pages.clear()
            self._behaviours.clear()
            self.refusing = False

    def release_stalled(self) -> None:
        """Closes the connections of every request that is stalled or delayed right now."""
        self._stall_released.set()
        with self._lock:
            self._stall_released = threading.Event()

    def set_page(self, path: str, html: str | bytes, status: int = 200, ctype: str = "text/html; charset=utf-8"):
        content = html.encode() if isinstance(html, str) else html
        with self._lock:
            self._pages[path] = (status, content, ctype)

    def set_behaviour(self, path: str, *sequence) -> None:
        """One entry per request to `path`, in order; the last one repeats."""
        with self._lock:
            self._behaviours[path] = list(sequence)

    # --- records -----------------------------------------------------------------------------
    def requests_for(self, path: str, host: str | None = None) -> list[Request]:
        with self._lock:
            return [r for r in self.requests if r.path == path and (host is None or r.host == host)]

    def reports_where(self, **match) -> list[Report]:
        with self._lock:
            return [r for r in self.reports if all(r.data.get(k) == v for k, v in match.items())]

    # --- used by the handler -----------------------------------------------------------------
    def _next_behaviour(self, path: str):
        with self._lock:
            seq = self._behaviours.get(path)
            if not seq:
                return OK
            return seq.pop(0) if len(seq) > 1 else seq[0]

    def _content_for(self, host: str, path: str, query: str) -> tuple[int, bytes, str]:
        with self._lock:
            page = self._pages.get(path)
        if page is not None:
            return page
        if self.default_page is not None:
            made = self.default_page(host, path, query)
            if made is not None:
                return made
        return 404, b"not found", "text/plain"

    def _add_request(self, req: Request) -> None:
        with self._lock:
            self.requests.append(req)
            self._lock.notify_all()

    def _add_report(self, host: str, ua: str, body: bytes) -> None:
        try:
            data = json.loads(body.decode("utf-8") or "{}")
        except ValueError:
            data = {"unparsed": body.decode("utf-8", "replace")}
        with self._lock:
            self.reports.append(Report(time.monotonic(), host, ua, data))
            self._lock.notify_all()

    def _add_refused(self) -> None:
        with self._lock:
            self.refused += 1
