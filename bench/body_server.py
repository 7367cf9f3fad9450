#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Answers every POST with one XML-RPC response of a chosen shape and size, for the
call-memory benchmark (call_peak). Binds 127.0.0.1 on a free port, prints "PORT <n>",
and serves until terminated or SECONDS have passed.

  body_server.py [SECONDS]

The path names the response: /base64/N is one base64 value, /strings/N an array of
1 KiB strings; N is the body's size in bytes, to within one element. A body is built
once and kept, since a client asks for the same one again.
"""
import base64
import http.server
import socketserver
import sys
import threading

PIECE = 1024


def body(shape, size):
    head = b"<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>"
    tail = b"</value></param></params></methodResponse>\n"
    if shape == "base64":
        raw = bytes(range(256)) * ((size * 3 // 4) // 256 + 1)
        text = base64.b64encode(raw[: max(0, (size - len(head) - len(tail) - 17) * 3 // 4)])
        return head + b"<base64>" + text + b"</base64>" + tail
    if shape == "strings":
        item = b"<value><string>" + (b"abcdefghijklmnopqrstuvwxyz012345" * (PIECE // 32)) + b"</string></value>"
        count = max(1, (size - len(head) - len(tail) - 30) // len(item))
        return head + b"<array><data>" + item * count + b"</data></array>" + tail
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    cache = {}

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        parts = self.path.strip("/").split("/")
        doc = None
        if len(parts) == 2 and parts[1].isdigit():
            key = (parts[0], int(parts[1]))
            doc = self.cache.get(key)
            if doc is None:
                doc = body(*key)
                if doc is not None:
                    self.cache.clear()  # one at a time: the bodies are large
                    self.cache[key] = doc
        if doc is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(doc)))
        self.end_headers()
        self.wfile.write(doc)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 600
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Timer(seconds, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
