#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A loopback HTTPS server playing the Claude usage endpoint. The first path segment picks the
# answer (/ok/api/oauth/usage, /429-120/api/oauth/usage, ...). Every request is logged as one
# JSON line, with the address that took it. Usage: claude-usage-server.py CERT KEY LOG [DECOY]
# (CERT "plain" for plain HTTP); prints the port on the first line. With DECOY the same answers are
# also given on that address and the same port.
import json, socketserver, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, log_path = sys.argv[1:4]
log_lock = threading.Lock()
WINDOWS = {"five_hour": {"utilization": 25, "resets_at": "2026-12-20T08:00:00.123456+00:00"},
           "seven_day": {"utilization": 60.5, "resets_at": "2026-12-24T00:00:00Z"}}


def padded(size):
    text = json.dumps(WINDOWS)
    return (text + " " * (size - len(text))).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", "session=abc; Path=/")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items()),
                                  "listener": self.server.server_address[0]}) + "\n")
        case = self.path.split("/")[1]
        if case == "ok":
            self.answer(200, json.dumps(WINDOWS).encode(), [("Content-Type", "application/json")])
        elif case == "halfway":
            # Both windows half over: 90 % of the 5-hour one used, 40 % of the 7-day one.
            def at(seconds):
                return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + seconds))
            windows = {"five_hour": {"utilization": 90, "resets_at": at(150 * 60)},
                       "seven_day": {"utilization": 40, "resets_at": at(84 * 3600)}}
            self.answer(200, json.dumps(windows).encode(), [("Content-Type", "application/json")])
        elif case == "per-token":
            # The sign-in picks the answer: a token "used-NN" has NN % of the 5-hour window used.
            token = self.headers.get("Authorization", "").removeprefix("Bearer ")
            used = float(token[5:]) if token.startswith("used-") else 0
            windows = {"five_hour": {"utilization": used, "resets_at": "2026-12-20T08:00:00Z"}}
            self.answer(200, json.dumps(windows).encode(), [("Content-Type", "application/json")])
        elif case == "empty-object":
            self.answer(200, b"{}")
        elif case == "empty":
            self.answer(200)
        elif case == "array":
            self.answer(200, b"[1]")
        elif case == "invalid":
            self.answer(200, b"{\"five_hour\":")
        elif case == "exact":
            self.answer(200, padded(1_000_000))
        elif case == "big":
            self.answer(200, padded(1_000_001))
        elif case == "redirect":
            self.answer(302, b"", [("Location", "https://127.0.0.2:1/elsewhere")])
        elif case.isdigit():
            self.answer(int(case), b"" if case == "204" else b"{}")
        elif case.startswith("429"):
            value = case[4:]
            headers = []
            if value == "sp120":
                headers = [("Retry-After", " 120")]
            elif value == "date":
                headers = [("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT")]
            elif value != "none":
                headers = [("Retry-After", value)]
            self.answer(429, b"{}", headers)
        elif case == "hang":
            time.sleep(30)
        else:
            self.answer(404)


class Server(ThreadingHTTPServer):
    daemon_threads = True


servers = [Server(("127.0.0.1", 0), Handler)]
if len(sys.argv) > 4:
    servers.append(Server((sys.argv[4], servers[0].server_address[1]), Handler))
for server in servers:
    if cert != "plain":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
for server in servers[1:]:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print(servers[0].server_address[1], flush=True)
servers[0].serve_forever()
