#!/usr/bin/env python3
"""A loopback HTTP(S) receiver for tests, the demo and the benchmarks.

It records every request it receives as one line of five fields separated
by blanks: arrival time (seconds since the epoch), method, path, base64 of
the header block ("Name: value\r\n" lines in the order received), base64
of the body and the response token it was answered with, and answers from a
script of responses,
so that tests can check what the program sent byte for byte and make the
server fail in the ways a real API fails.

Response tokens (--responses is consumed in order, one token per request,
then --default applies):
  200, 503, ...        that status, with --body as the body
  delay:MS:STATUS      wait MS milliseconds, then answer STATUS
  hang                 read the request, never answer (until the client leaves)
  reset                read the request, then reset the connection
  echo:STATUS          answer STATUS with --body followed by the request's body
--chaos SEED picks a token at random per request instead.
--static DIR answers GET requests with the files under DIR (404 otherwise).
"""
import argparse
import base64
import os
import random
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, args):
        self.lock = threading.Lock()  # guards tokens, rng and the log file
        self.tokens = [t for t in args.responses.split(",") if t] if args.responses else []
        self.default = args.default
        self.body = args.body.encode()
        self.rng = random.Random(args.chaos) if args.chaos is not None else None
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.static = args.static
        self.hang_seconds = args.hang_seconds

    def next_token(self):
        with self.lock:
            if self.rng is not None:
                return self.rng.choices(
                    ["200", "500", "503", "delay", "reset", "hang"],
                    weights=[50, 12, 12, 10, 8, 8])[0]
            if self.tokens:
                return self.tokens.pop(0)
            return self.default

    def record(self, entry):
        if self.log is None:
            return
        with self.lock:
            head = "".join("%s: %s\r\n" % (k, v) for k, v in entry["headers"])
            self.log.write("%.6f %s %s %s %s %s\n" % (
                entry["time"], entry["method"], entry["path"] or "/",
                base64.b64encode(head.encode("latin-1", "replace")).decode(),
                entry["body_b64"] or "-", entry.get("token", "-")))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None
    delay_ms = 0

    def log_message(self, fmt, *args):  # keep stderr quiet
        pass

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        return self.rfile.read(int(length)) if length else b""

    def _answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(body)

    def do_PUT(self):
        body = self._read_body()
        st = self.state
        token = st.next_token()
        st.record({
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_b64": base64.b64encode(body).decode(),
            "token": token,
        })
        if token == "hang":
            time.sleep(st.hang_seconds)
            self.close_connection = True
            return
        if token == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        if token == "delay" or token.startswith("delay:"):
            parts = token.split(":")
            ms = int(parts[1]) if len(parts) > 1 else 5000
            status = int(parts[2]) if len(parts) > 2 else 200
            time.sleep(ms / 1000.0)
            self._answer(status, b"" if 200 <= status < 300 else st.body)
            return
        if token.startswith("echo:"):
            self._answer(int(token.split(":")[1]), st.body + body)
            return
        status = int(token)
        self._answer(status, b"" if 200 <= status < 300 else st.body)

    do_POST = do_PUT

    def do_GET(self):
        st = self.state
        st.record({"time": time.time(), "method": "GET", "path": self.path,
                   "headers": [[k, v] for k, v in self.headers.items()],
                   "body_b64": ""})
        if st.static:
            rel = self.path.split("?", 1)[0].lstrip("/")
            full = os.path.realpath(os.path.join(st.static, rel))
            root = os.path.realpath(st.static)
            if full.startswith(root + os.sep) and os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
                self._answer(200, data)
                return
        self._answer(404, b"not found")


class Server(ThreadingHTTPServer):
    # The constructor already listens, so the backlog must be a class
    # attribute: with the default of 5, a burst of uploads overflows the
    # accept queue and the kernel resets connections the server never saw.
    request_queue_size = 1024
    daemon_threads = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--log")
    p.add_argument("--responses", default="")
    p.add_argument("--default", default="200")
    p.add_argument("--body", default="")
    p.add_argument("--chaos", type=int)
    p.add_argument("--static")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--hang-seconds", type=float, default=3600)
    args = p.parse_args()

    Handler.state = State(args)
    server = Server(("127.0.0.1", args.port), Handler)
    if args.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.rename(tmp, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
