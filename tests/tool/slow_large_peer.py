#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Answers every POST with one string of 3 MiB in a message response, its length
announced, half of it at once and the rest after two seconds. On 127.0.0.1 and a
free port, printed as the first line of output."""
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

SIZE = 3 * 1024 * 1024


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = (b"<?xml version='1.0'?><methodResponse><params><param><value><string>"
                + b"x" * SIZE + b"</string></value></param></params></methodResponse>")
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        half = len(body) // 2
        try:
            self.wfile.write(body[:half])
            self.wfile.flush()
            time.sleep(2)
            self.wfile.write(body[half:])
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
