#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""A small XML-RPC server for trying tolvex-call and the examples.

    demo_server.py [PORT]

Listens on 127.0.0.1 (PORT 0 or none: a free port) and prints the port as the
first line of standard output. Stops on SIGTERM or SIGINT.
"""

import datetime
import http.cookies
import signal
import socketserver
import sys
import threading
import time
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


# Each request has a thread of its own: what the methods see of HTTP is that thread's.
current = threading.local()


class Handler(SimpleXMLRPCRequestHandler):
    def do_POST(self):
        current.request_headers = self.headers
        current.response_headers = []
        super().do_POST()

    def end_headers(self):
        for name, value in getattr(current, "response_headers", []):
            self.send_header(name, value)
        super().end_headers()


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    # A sleeping call holds up no other.
    daemon_threads = True


def add(a, b):
    """Returns a + b."""
    return a + b


def echo(*values):
    """Returns its parameters as they came (one value: that value)."""
    return values[0] if len(values) == 1 else list(values)


def fail(text="the demo server was asked to fail"):
    """Always answers with the fault 42."""
    raise xmlrpc.client.Fault(42, text)


def big(count=200):
    """A larger result: a list of count structs."""
    return [{"id": i, "name": "item %d" % i, "square": i * i, "ratio": i / 7,
             "even": i % 2 == 0} for i in range(count)]


def now():
    """The server's current time in UTC (XML-RPC date-times carry no zone)."""
    return xmlrpc.client.DateTime(datetime.datetime.now(datetime.timezone.utc))


def sample():
    """One value of every XML-RPC type."""
    return {
        "int": 42,
        "double": 0.1,
        "boolean": True,
        "string": "h\u00e9llo <&>",
        "base64": xmlrpc.client.Binary(b"\x00\x01\x02\xff"),
        "dateTime": xmlrpc.client.DateTime("19980717T14:08:55"),
        "array": [1, "two", 3.5],
        "struct": {"nested": True},
    }


def nothing():
    """Returns nil, an extension value (tolvex-call --extensions shows it as null)."""
    return None


def sleep(seconds):
    """Answers after the given number of seconds (at most 30)."""
    seconds = min(float(seconds), 30.0)
    time.sleep(seconds)
    return seconds


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = Server(("127.0.0.1", port), requestHandler=Handler, logRequests=False, allow_none=True)

    def user_agent():
        """The User-Agent header the call came with."""
        return current.request_headers.get("User-Agent", "")

    def header(name):
        """The value of the named request header the call came with ("" when none)."""
        return current.request_headers.get(name, "")

    def login(name):
        """Starts a session: the answer sets the cookie "session"."""
        current.response_headers = [("Set-Cookie", "session=%s; Path=/" % name)]
        return "welcome " + name

    def whoami():
        """Who the session cookie says the caller is ("" without one)."""
        cookies = http.cookies.SimpleCookie(current.request_headers.get("Cookie", ""))
        return cookies["session"].value if "session" in cookies else ""

    server.register_introspection_functions()
    server.register_multicall_functions()
    for function in (add, echo, fail, big, now, nothing, sample, sleep, user_agent, header, login, whoami):
        server.register_function(function)

    def stop(signum, frame):
        # shutdown() waits for serve_forever(), so ask from another thread.
        threading.Thread(target=server.shutdown).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    print(server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
