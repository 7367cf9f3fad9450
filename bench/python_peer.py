#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Python's xmlrpc.client as a benchmark peer, on the same payload bytes.

  python_peer.py codec PAYLOAD_DIR [NAME...]   decode (loads) and encode (dumps) times
  python_peer.py peak FILE                      peak memory of one loads, fresh process
  python_peer.py calls URL SERIAL THREADED THREADS
                                                add(2, 3): serial, then THREADS threads

Every mode prints one JSON line. Times are medians of several runs (time.perf_counter);
a short payload is timed in batches long enough for the clock. Encoding includes the
conversion of the document to UTF-8 bytes, as a client does before sending it.
"""

import json
import os
import statistics
import sys
import threading
import time
import xmlrpc.client

NAMES = ["structs", "blob", "strings", "small"]


def median_seconds(fn, min_batch_seconds=0.02, batches=7, max_total=20.0):
    """Median seconds of one call of fn, timed in batches of calls."""
    start = time.perf_counter()
    fn()
    once = time.perf_counter() - start
    per_batch = max(1, int(min_batch_seconds / max(once, 1e-9)))
    if once > 0.2:
        batches = 5
    times = []
    begun = time.perf_counter()
    for _ in range(batches):
        t0 = time.perf_counter()
        for _ in range(per_batch):
            fn()
        times.append((time.perf_counter() - t0) / per_batch)
        if time.perf_counter() - begun > max_total and len(times) >= 3:
            break
    return statistics.median(times)


def codec(payload_dir, names):
    out = {}
    for name in names:
        with open(os.path.join(payload_dir, name + ".xml"), "rb") as f:
            doc = f.read()
        params, _ = xmlrpc.client.loads(doc)
        if not params:
            raise ValueError("%s.xml decodes to no values" % name)
        decode = median_seconds(lambda: xmlrpc.client.loads(doc))
        encode = median_seconds(
            lambda: xmlrpc.client.dumps(params, methodname="bench.echo").encode("utf-8"))
        out[name] = {"bytes": len(doc), "decode_seconds": decode, "encode_seconds": encode}
    return out


def status_kib(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def peak(path):
    with open(path, "rb") as f:
        doc = f.read()
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        reset = True
        base = status_kib("VmRSS")
    except OSError:
        reset = False
        base = status_kib("VmHWM")
    t0 = time.perf_counter()
    result = xmlrpc.client.loads(doc)
    seconds = time.perf_counter() - t0
    top = status_kib("VmHWM")
    del result
    return {"mode": "python", "bytes": len(doc), "runs": 1, "seconds": seconds, "base_kib": base,
            "peak_kib": top, "peak_delta_kib": top - base, "peak_reset": reset}


def calls(url, serial_calls, threaded_calls, threads):
    deadline = time.monotonic() + 300

    def check(proxy):
        if proxy.add(2, 3) != 5:
            raise RuntimeError("add(2, 3) did not return 5")

    proxy = xmlrpc.client.ServerProxy(url)
    for _ in range(100):  # warm-up
        check(proxy)
    t0 = time.perf_counter()
    for _ in range(serial_calls):
        check(proxy)
        if time.monotonic() > deadline:
            raise RuntimeError("gave up after 300 s")
    serial_seconds = time.perf_counter() - t0

    failures = []
    lock = threading.Lock()
    counts = [threaded_calls // threads + (1 if i < threaded_calls % threads else 0)
              for i in range(threads)]

    def worker(n):
        p = xmlrpc.client.ServerProxy(url)
        try:
            for _ in range(n):
                check(p)
                if time.monotonic() > deadline:
                    raise RuntimeError("gave up after 300 s")
        except Exception as e:  # reported below; the run fails
            with lock:
                failures.append(repr(e))

    workers = [threading.Thread(target=worker, args=(n,)) for n in counts]
    t0 = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    threaded_seconds = time.perf_counter() - t0
    if failures:
        sys.stderr.write("python_peer: %s\n" % failures[0])
    return {"client": "python", "serial_calls": serial_calls, "serial_seconds": serial_seconds,
            "inflight_calls": threaded_calls, "window": threads,
            "inflight_seconds": threaded_seconds, "failures": len(failures)}


def main(argv):
    if len(argv) >= 3 and argv[1] == "codec":
        print(json.dumps(codec(argv[2], argv[3:] or NAMES)))
        return 0
    if len(argv) == 3 and argv[1] == "peak":
        print(json.dumps(peak(argv[2])))
        return 0
    if len(argv) == 6 and argv[1] == "calls":
        result = calls(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
        print(json.dumps(result))
        return 0 if result["failures"] == 0 else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
