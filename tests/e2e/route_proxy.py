"""A small HTTP proxy on loopback that sends every host to the local web application server.

The program finds the service's hosts (app.dorvexa.test and the rest) through `https_proxy` /
`http_proxy`: a CONNECT to port 443 is tunnelled to the server's HTTPS port, a plain request
to port 80 to its HTTP port. Nothing leaves the machine: every target, test host or not, is
recorded and either tunnelled to the local server or refused. Whether the engine trusts the
certificate for a host is the program's business; the proxy only records what was asked.
"""

from __future__ import annotations

import selectors
import socket
import socketserver
import threading
import time
from dataclasses import dataclass


@dataclass
class Connect:
    time: float
    method: str
    host: str
    port: int


class _Handler(socketserver.BaseRequestHandler):
    def handle(self) -> None:
        proxy: RouteProxy = self.server.proxy  # type: ignore[attr-defined]
        client: socket.socket = self.request
        client.settimeout(10)
        head = b""
        try:
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
                if len(head) > 65536:
                    return
        except OSError:
            return
        client.settimeout(None)
        first = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = first.split(" ")
        if len(parts) != 3:
            return
        method, target, _ = parts
        if method == "CONNECT":
            host, _, port_text = target.rpartition(":")
            port = int(port_text) if port_text.isdigit() else 0
        else:
            # Absolute form: http://host[:port]/path
            rest = target.split("://", 1)[-1]
            authority = rest.split("/", 1)[0]
            host, _, port_text = authority.partition(":")
            port = int(port_text) if port_text.isdigit() else 80
        host = host.strip("[]").lower()
        proxy._record(Connect(time.monotonic(), method, host, port))

        upstream_port = proxy.route(host, port, method == "CONNECT")
        if upstream_port is None:
            try:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port), timeout=5)
            upstream.settimeout(None)
        except OSError:
            try:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            return
        try:
            if method == "CONNECT":
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                upstream.sendall(head)
            _pipe(client, upstream, proxy._closing)
        except OSError:
            pass
        finally:
            upstream.close()


def _pipe(a: socket.socket, b: socket.socket, closing: threading.Event) -> None:
    sel = selectors.DefaultSelector()
    sel.register(a, selectors.EVENT_READ, b)
    sel.register(b, selectors.EVENT_READ, a)
    try:
        while not closing.is_set():
            for key, _ in sel.select(timeout=0.2):
                data = key.fileobj.recv(65536)  # type: ignore[union-attr]
                if not data:
                    return
                key.data.sendall(data)
    finally:
        sel.close()


class _Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


class RouteProxy:
    def __init__(self, https_port: int, http_port: int):
        self._https_port = https_port
        self._http_port = http_port
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.proxy = self  # type: ignore[attr-defined]
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self.connects: list[Connect] = []
        # (host, port) → a local port: plain requests for that address are passed on there.
        self.forwards: dict[tuple[str, int], int] = {}

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    def route(self, host: str, port: int, tunnel: bool) -> int | None:
        if (host, port) in self.forwards and not tunnel:
            return self.forwards[(host, port)]
        # Only the web ports exist on the test hosts; every name resolves to the local server.
        if host in ("", "127.0.0.1", "localhost"):
            return None
        if tunnel and port == 443:
            return self._https_port
        if not tunnel and port == 80:
            return self._http_port
        return None

    def start(self) -> "RouteProxy":
        threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        return self

    def stop(self) -> None:
        self._closing.set()
        self._server.shutdown()
        self._server.server_close()

    def reset(self) -> None:
        with self._lock:
            self.connects.clear()
            self.forwards.clear()

    def hosts_asked(self) -> set[str]:
        with self._lock:
            return {c.host for c in self.connects}

    def _record(self, c: Connect) -> None:
        with self._lock:
            self.connects.append(c)
