#!/usr/bin/env python3
"""Local HTTP peer for the tests: records every request and serves canned replies.

    python3 http_peer.py --port-file FILE [--parent-pid PID] [--idle-timeout SECONDS]

Listens on 127.0.0.1 with an ephemeral port, written to FILE once the socket listens. Tests steer
it through a control surface that is never recorded:

    POST /__peer/reset      forget all routes and recorded requests
    POST /__peer/route      add a route (JSON, below)
    GET  /__peer/requests   the recorded requests, oldest first (JSON list)

A route: {"path": "/x" (a trailing "*" matches a prefix), "method": optional, "status": 200,
"body": text or "body_b64": base64, "headers": {...}, "delay_ms": 0, "redirect": "/y" or an
absolute URL, "drop": true to close the connection without a reply, "chunked": true to send the
body in chunks, "endless": true to send it in chunks over and over until the client hangs up (at
most ENDLESS_LIMIT bytes), "times": how many requests it serves before it retires}. Routes are tried in the
order they were added, so a route with "times" placed before another one serves first. A request
no route matches gets 404. A recorded request: {"method", "path", "query", "headers": [[name,
value], ...] in the order received, "body" (UTF-8, undecodable bytes replaced), "body_b64",
"reply_bytes": the body bytes sent once the reply has ended, null before}.

The peer stops on SIGTERM or SIGINT, when the process given by --parent-pid (by default the one
that started it) is gone, and after --idle-timeout seconds without a request.
"""

import argparse
import base64
import binascii
import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

CONTROL_PREFIX = "/__peer/"
MAX_BODY = 16 * 1024 * 1024
MAX_RECORDS = 10000
MAX_DELAY_MS = 120 * 1000
CHUNK_SIZE = 1024
ENDLESS_CHUNK = 64 * 1024
ENDLESS_LIMIT = 1024 * 1024 * 1024
ENDLESS_SECONDS = 60


class BodyTooLarge(Exception):
    pass


class PeerState:
    """Routes and records, shared by the request threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.routes = []
        self.records = []
        self.last_activity = time.monotonic()

    def reset(self):
        with self.lock:
            self.routes = []
            self.records = []

    def add_route(self, route):
        with self.lock:
            self.routes.append(route)

    def record(self, entry):
        with self.lock:
            if len(self.records) < MAX_RECORDS:
                self.records.append(entry)

    def snapshot(self):
        with self.lock:
            return list(self.records)

    def take_route(self, method, path):
        """The first live route for the request; uses up one of its "times"."""
        with self.lock:
            for route in self.routes:
                if route["times"] == 0:
                    continue
                if route["method"] and route["method"] != method:
                    continue
                pattern = route["path"]
                if pattern.endswith("*"):
                    if not path.startswith(pattern[:-1]):
                        continue
                elif pattern != path:
                    continue
                if route["times"] > 0:
                    route["times"] -= 1
                return dict(route)
        return None


def parse_route(given):
    """Checks a route from the control surface; raises ValueError with the reason."""
    if not isinstance(given, dict):
        raise ValueError("a route is a JSON object")
    path = given.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ValueError("path must be a string starting with /")
    if path.startswith(CONTROL_PREFIX):
        raise ValueError("the control paths cannot be routed")
    method = given.get("method") or ""
    if not isinstance(method, str):
        raise ValueError("method must be a string")
    status = given.get("status", 200)
    if not isinstance(status, int) or isinstance(status, bool) or not 100 <= status <= 599:
        raise ValueError("status must be an integer from 100 to 599")
    if "body_b64" in given:
        try:
            body = base64.b64decode(given["body_b64"], validate=True)
        except (TypeError, binascii.Error) as error:
            raise ValueError("body_b64 is not base64: %s" % error) from None
    else:
        text = given.get("body", "")
        if not isinstance(text, str):
            raise ValueError("body must be a string")
        body = text.encode("utf-8")
    headers = given.get("headers", {})
    if not isinstance(headers, dict) or not all(
        isinstance(k, str) and isinstance(v, str) for k, v in headers.items()
    ):
        raise ValueError("headers must map strings to strings")
    delay_ms = given.get("delay_ms", 0)
    if not isinstance(delay_ms, int) or not 0 <= delay_ms <= MAX_DELAY_MS:
        raise ValueError("delay_ms must be an integer from 0 to %d" % MAX_DELAY_MS)
    redirect = given.get("redirect")
    if redirect is not None and not isinstance(redirect, str):
        raise ValueError("redirect must be a string")
    times = given.get("times", -1)
    if not isinstance(times, int) or isinstance(times, bool) or (times < 1 and times != -1):
        raise ValueError("times must be a positive integer")
    if redirect is not None and not 300 <= status <= 399:
        status = 302
    return {
        "path": path,
        "method": method.upper(),
        "status": status,
        "body": body,
        "headers": headers,
        "delay_ms": delay_ms,
        "redirect": redirect,
        "drop": bool(given.get("drop", False)),
        "chunked": bool(given.get("chunked", False)),
        "endless": bool(given.get("endless", False)),
        "times": times,
    }


class PeerHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestPeer/1"
    # A client that stops talking does not hold a thread for long.
    timeout = 30

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("peer: %s\n" % (format % args))

    def handle_one_request(self):
        self.server.state.last_activity = time.monotonic()
        super().handle_one_request()

    def __getattr__(self, name):
        # Every method is served the same way: do_GET, do_POST, do_PUT, do_PROPFIND...
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self.read_chunked()
        length = self.headers.get("Content-Length")
        if not length:
            return b""
        try:
            count = int(length)
        except ValueError:
            raise BodyTooLarge() from None
        if count < 0 or count > MAX_BODY:
            raise BodyTooLarge()
        return self.rfile.read(count)

    def read_chunked(self):
        body = bytearray()
        while True:
            line = self.rfile.readline(1024)
            try:
                size = int(line.split(b";")[0].strip(), 16)
            except ValueError:
                raise BodyTooLarge() from None
            if size < 0 or len(body) + size > MAX_BODY:
                raise BodyTooLarge()
            if size == 0:
                # Trailers end with an empty line.
                while self.rfile.readline(1024).strip():
                    pass
                return bytes(body)
            body += self.rfile.read(size)
            self.rfile.readline(1024)

    def handle_any(self):
        split = urlsplit(self.path)
        try:
            body = self.read_body()
        except BodyTooLarge:
            self.close_connection = True
            self.reply(413, b"request body too large or malformed\n")
            return
        if split.path.startswith(CONTROL_PREFIX):
            self.control(split.path[len(CONTROL_PREFIX):], body)
            return

        entry = {
            "method": self.command,
            "path": split.path,
            "query": split.query,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
            "reply_bytes": None,
        }
        self.server.state.record(entry)
        route = self.server.state.take_route(self.command, split.path)
        if route is None:
            self.reply(404, b"no route\n", {"Content-Type": "text/plain"})
            return
        if route["delay_ms"]:
            time.sleep(route["delay_ms"] / 1000.0)
        if route["drop"]:
            self.close_connection = True
            return
        headers = dict(route["headers"])
        if route["redirect"] is not None:
            headers["Location"] = route["redirect"]
        if route["endless"]:
            entry["reply_bytes"] = self.reply_endless(route["status"], route["body"] or b"x", headers)
            return
        self.reply(route["status"], route["body"], headers, route["chunked"])
        entry["reply_bytes"] = len(route["body"])

    def control(self, action, body):
        state = self.server.state
        if action == "reset" and self.command == "POST":
            state.reset()
            self.reply_json(200, {"ok": True})
        elif action == "route" and self.command == "POST":
            try:
                state.add_route(parse_route(json.loads(body.decode("utf-8"))))
            except (ValueError, UnicodeDecodeError) as error:
                self.reply_json(400, {"error": str(error)})
                return
            self.reply_json(200, {"ok": True})
        elif action == "requests" and self.command == "GET":
            self.reply_json(200, state.snapshot())
        else:
            self.reply_json(404, {"error": "unknown control request"})

    def reply_endless(self, status, piece, headers):
        """Streams piece over and over in chunks, without a length; the body bytes sent."""
        self.close_connection = True
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = (piece * (ENDLESS_CHUNK // len(piece) + 1))[:ENDLESS_CHUNK]
        chunk = b"%x\r\n%s\r\n" % (len(block), block)
        sent = 0
        deadline = time.monotonic() + ENDLESS_SECONDS
        try:
            while sent < ENDLESS_LIMIT and time.monotonic() < deadline:
                self.wfile.write(chunk)
                sent += len(block)
        except OSError:
            pass  # the client hung up, as it should
        return sent

    def reply_json(self, status, value):
        self.reply(status, json.dumps(value).encode("utf-8"), {"Content-Type": "application/json"})

    def reply(self, status, body, headers=None, chunked=False):
        self.send_response(status)
        names = set()
        for name, value in (headers or {}).items():
            self.send_header(name, value)
            names.add(name.lower())
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD" or status in (204, 304) or 100 <= status < 200:
            return
        if chunked:
            for start in range(0, len(body), CHUNK_SIZE):
                piece = body[start:start + CHUNK_SIZE]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)


class PeerServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, verbose):
        super().__init__(address, PeerHandler)
        self.state = PeerState()
        self.verbose = verbose

    def handle_error(self, request, client_address):
        # A client that hangs up mid-reply is part of the tests, not an error of the peer.
        if self.verbose:
            super().handle_error(request, client_address)


def parent_alive(pid):
    # Once the parent is gone the peer is handed to another process, even while the parent is
    # still a zombie that kill() reports as present.
    if pid == ORIGINAL_PARENT and os.getppid() != pid:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


ORIGINAL_PARENT = os.getppid()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", help="file that receives the port once listening")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: any)")
    parser.add_argument("--parent-pid", type=int, default=ORIGINAL_PARENT,
                        help="stop when this process is gone (default: the parent)")
    parser.add_argument("--idle-timeout", type=float, default=1800,
                        help="stop after this many seconds without a request (default 1800)")
    parser.add_argument("--verbose", action="store_true", help="log requests to stderr")
    args = parser.parse_args()

    server = PeerServer(("127.0.0.1", args.port), args.verbose)
    port = server.server_address[1]
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2})
    thread.daemon = True
    thread.start()
    if args.port_file:
        # Written whole under another name first: the runner reads it as soon as it is not empty.
        temp = "%s.%d.tmp" % (args.port_file, os.getpid())
        with open(temp, "w") as out:
            out.write("%d\n" % port)
        os.replace(temp, args.port_file)
    else:
        print(port, flush=True)

    while not stop.wait(1.0):
        if not parent_alive(args.parent_pid):
            break
        if time.monotonic() - server.state.last_activity > args.idle_timeout:
            break
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
