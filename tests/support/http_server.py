#!/usr/bin/env python3
"""A scripted HTTP(S) server for tests, on 127.0.0.1 at an ephemeral port.

    http_server.py --routes ROUTES.json --log LOG [--cert PEM --key PEM]

Prints its port on the first line of standard output, then serves until its
standard input closes (so it ends with the test that started it).

ROUTES.json, read afresh for every request, maps a path (the query is part
of it when the exact text is listed, else the path alone is looked up) to
what the server does:

  status        status code (200; 302 when "location" is given)
  location      value of a Location header
  headers       {name: value} or [[name, value], ...], sent as given
  body          text sent as UTF-8, or
  body_hex      bytes as hexadecimal, or
  body_file     path of a file whose bytes are sent, or
  body_repeat   {"text": T, "count": N}: T repeated N times
  content_length  the Content-Length to announce instead of the true one;
                null: none, the body ends when the connection closes
  delay         seconds to wait before the status line
  wait_for      path of a file: before the status line, wait until it
                exists (at most 60 s), so a test holds requests open and
                lets them go when it chooses
  cut_after     send only this many body bytes, then
  then          "close" (close the connection), "stall" (wait 60 s), or
                "pause" (wait "pause" seconds, then send the rest)

A path that is not listed answers 404. Each request is appended to LOG as
one JSON line: {"path": ..., "headers": {lower-case name: value}}.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_SECONDS = 60
CHUNK = 64 * 1024

log_lock = threading.Lock()


def load_routes(path):
    try:
        with open(path, "rb") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def body_of(route):
    if "body_hex" in route:
        return bytes.fromhex(route["body_hex"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    if "body_repeat" in route:
        rep = route["body_repeat"]
        return rep["text"].encode() * int(rep["count"])
    return route.get("body", "").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def record(self):
        entry = {"path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        with log_lock:
            with open(self.server.log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        routes = load_routes(self.server.routes_path)
        route = routes.get(self.path)
        if route is None:
            route = routes.get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "body": "not found"}
        # Logged once its route is chosen: a test that sees the request may
        # change the routes for the next one.
        self.record()
        time.sleep(float(route.get("delay", 0)))
        if "wait_for" in route:
            deadline = time.monotonic() + STALL_SECONDS
            while not os.path.exists(route["wait_for"]) and time.monotonic() < deadline:
                time.sleep(0.01)
        body = body_of(route)
        status = int(route.get("status", 302 if "location" in route else 200))
        self.send_response(status)
        if "location" in route:
            self.send_header("Location", route["location"])
        headers = route.get("headers", [])
        if isinstance(headers, dict):
            headers = headers.items()
        for name, value in headers:
            self.send_header(name, value)
        length = route.get("content_length", len(body))
        if length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        cut = route.get("cut_after")
        rest = b""
        if cut is not None:
            body, rest = body[:int(cut)], body[int(cut):]
        self.send_bytes(body)
        if cut is None:
            return
        then = route.get("then")
        if then == "pause":
            time.sleep(float(route.get("pause", 0)))
            self.send_bytes(rest)
            return
        if then == "stall":
            time.sleep(STALL_SECONDS)
        self.close_connection = True

    def send_bytes(self, data):
        for i in range(0, len(data), CHUNK):
            self.wfile.write(data[i:i + CHUNK])
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--routes", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.routes_path = args.routes
    server.log_path = args.log
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        # The handshake runs in the handler's thread, on first read.
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our input
    os._exit(0)


if __name__ == "__main__":
    main()
