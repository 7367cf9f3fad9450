#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""A real XML-RPC peer for the tests: Python's standard SimpleXMLRPCServer on
127.0.0.1, on a free port, printed as the first line of output.

    xmlrpc_peer.py [--allow-none] [--multicall]

--allow-none sends and takes nil (and adds nothing(), which returns it); --multicall
serves system.multicall. The peer ends when its standard input closes."""
import json
import os
import socketserver
import sys
import threading
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler
from xmlrpc.client import Binary, Fault


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2",)  # any other path answers 404

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True
    request_queue_size = 128


def echo(*args):
    return list(args)


def fail(code, text):
    raise Fault(code, text)


def received(value):
    """The value as it arrived, as JSON in UTF-8 bytes: line ends included, which a
    response would not carry back (an XML parser reads a raw CR as LF)."""
    return Binary(json.dumps(value, ensure_ascii=False, sort_keys=True).encode("utf-8"))


def main():
    allow_none = "--allow-none" in sys.argv
    server = Server(("127.0.0.1", 0), requestHandler=Handler, logRequests=False, allow_none=allow_none)
    server.register_function(echo, "echo")
    server.register_function(fail, "fail")
    server.register_function(received, "received")
    server.register_function(received, "received\r\nwith\rline ends")
    server.register_function(lambda a, b: a + b, "add")
    server.register_introspection_functions()
    if allow_none:
        server.register_function(lambda: None, "nothing")
    if "--multicall" in sys.argv:
        server.register_multicall_functions()
    print(server.server_address[1], flush=True)

    # Gone with the test: its end, or its crash, closes our standard input.
    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
