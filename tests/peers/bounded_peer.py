#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Python's SimpleXMLRPCServer as a busy web server is set up: a fixed pool of
worker threads, a short listen backlog, and kept-alive connections closed once
they have been idle for a while. A connection is accepted only when a worker is
free for it; the others wait in the kernel's backlog.

    bounded_peer.py [--workers 8] [--backlog 16] [--idle 2] [--lifetime 120]

Listens on 127.0.0.1, a free port printed as the first line; method echo(...)
returns its parameters as one array, add(a, b) their sum. Ends by itself after --lifetime seconds.
"""
import argparse
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--backlog", type=int, default=16)
    parser.add_argument("--idle", type=float, default=2.0)
    parser.add_argument("--lifetime", type=float, default=120.0)
    options = parser.parse_args()

    class Handler(SimpleXMLRPCRequestHandler):
        rpc_paths = ("/RPC2",)
        protocol_version = "HTTP/1.1"  # keep-alive
        timeout = options.idle  # an idle connection is closed after this long
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

    class Server(SimpleXMLRPCServer):
        request_queue_size = options.backlog

    server = Server(("127.0.0.1", 0), requestHandler=Handler, logRequests=False)
    server.register_function(lambda *args: list(args), "echo")
    server.register_function(lambda a, b: a + b, "add")
    free = threading.BoundedSemaphore(options.workers)
    pool = ThreadPoolExecutor(max_workers=options.workers)

    def serve(connection, address):
        try:
            server.finish_request(connection, address)
        except Exception:
            pass
        finally:
            server.shutdown_request(connection)
            free.release()

    def accept():
        while True:
            free.acquire()
            try:
                connection, address = server.get_request()
            except OSError:
                free.release()
                return
            pool.submit(serve, connection, address)

    threading.Thread(target=accept, daemon=True).start()
    print(server.server_address[1], flush=True)
    threading.Event().wait(options.lifetime)
    os._exit(0)  # the acceptor may be blocked in accept()


if __name__ == "__main__":
    main()
