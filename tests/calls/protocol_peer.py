#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""An XML-RPC peer that shows the client what HTTP carried: the request headers it
received, cookies it set and got back, and compressed answers. Built on Python's own
XML-RPC codec (xmlrpc.client.loads/dumps) and http.server, on 127.0.0.1 and a free
port, printed as the first line of output.

Paths other than /RPC2:
  /bomb    every answer is a small gzip body that inflates to 64 MiB, sent whether
           or not the client asked for gzip
  /brotli  every answer claims the content encoding "br", which nobody asks for
"""
import gzip
import sys
import threading
import time
import zlib
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

last_encoding = ""
lock = threading.Lock()


def bomb():
    head = b"<?xml version='1.0'?><methodResponse><params><param><value><string>"
    return gzip.compress(head + b"x" * (64 * 1024 * 1024), compresslevel=9)


BOMB = bomb()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        global last_encoding
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/bomb":
            return self.answer(BOMB, {"Content-Encoding": "gzip"})
        if self.path == "/brotli":
            return self.answer(b"\x0b\x02\x80hello\x03", {"Content-Encoding": "br"})
        extra = {}
        encoding = ""
        try:
            params, method = xmlrpc.client.loads(body)
            if method == "headers":
                # The header lines as they came, in order.
                result = ["%s: %s" % item for item in self.headers.items()]
            elif method == "login":
                extra["Set-Cookie"] = "session=%s; Path=/; HttpOnly" % params[0]
                result = "welcome " + params[0]
            elif method == "cookie":
                result = self.headers.get("Cookie", "")
            elif method == "sleep":
                time.sleep(float(params[0]))
                result = params[0]
            elif method == "text":
                # text(N, ENCODING): N bytes, compressed with ENCODING if the client accepts it
                result = "x" * params[0]
                accepted = [e.strip() for e in self.headers.get("Accept-Encoding", "").split(",")]
                if params[1] in accepted:
                    encoding = params[1]
            elif method == "last_encoding":
                with lock:
                    result = last_encoding
            elif method == "add":
                result = params[0] + params[1]
            elif method == "fail":
                raise xmlrpc.client.Fault(params[0], params[1])
            else:
                raise xmlrpc.client.Fault(1, "no method " + method)
            response = xmlrpc.client.dumps((result,), methodresponse=True)
        except xmlrpc.client.Fault as fault:
            response = xmlrpc.client.dumps(fault, methodresponse=True)
        data = response.encode("utf-8")
        if method != "last_encoding":
            with lock:
                last_encoding = encoding
        if encoding == "gzip":
            data = gzip.compress(data)
        elif encoding == "deflate":
            data = zlib.compress(data)
        if encoding:
            extra["Content-Encoding"] = encoding
        self.answer(data, extra)

    def answer(self, data, extra):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra.items():
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading, as it should past its bound


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that stops reading past its bound closes the connection: expected here.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
