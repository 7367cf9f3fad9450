#!/usr/bin/env python3
"""A real XML-RPC peer for the tests: Python's standard SimpleXMLRPCServer on
127.0.0.1, on a free port, printed as the first line of output."""
import socketserver
import sys
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler
from xmlrpc.client import Fault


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


def main():
    server = Server(("127.0.0.1", 0), requestHandler=Handler, logRequests=False, allow_none=False)
    server.register_function(echo, "echo")
    server.register_function(fail, "fail")
    server.register_function(lambda a, b: a + b, "add")
    server.register_introspection_functions()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
