#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Runs every benchmark in one go and prints one table of figures and ratios:
Tolvex side by side with xmlrpc-c, Python's xmlrpc.client and the floors, on the
same payload bytes, then the growth lines (1 to 100 MB of structs).

  run.py --bin-dir BUILD/bin --payloads BUILD/bench/payloads [--quick]
         [--skip-calls] [--skip-growth] [--json FILE] [--command TEXT] [--docs FILE]
         [--plot-dir DIR]

`./dev bench` builds in Release and runs this. Every network load goes to a server
started here on 127.0.0.1, is bounded in count and time, and the server is stopped
at the end (it also stops itself after a few minutes).

A benchmark that errors, gives no figure or measures input that did not load fails
the run: it is named at the end and the exit status is 1. Only a run without such a
failure rewrites the generated part of --docs (docs/performance.md).
"""

import argparse
import json
import os
import platform
import shlex
import statistics
import subprocess
import sys
import time

from docblock import conclude, cores, run_line

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["structs", "blob", "strings", "small"]
WINDOW = 32
STEP_TIMEOUT = 900  # seconds for any one step; each one is far shorter


class BenchFailure(Exception):
    """A benchmark that gave no trustworthy figure."""


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def run_json(cmd, timeout=STEP_TIMEOUT):
    """Runs cmd, returns its stdout parsed as JSON (the last line for one-line tools)."""
    log("  $ " + " ".join(shlex.quote(c) for c in cmd))
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    tool = os.path.basename(cmd[1] if cmd[0] == sys.executable else cmd[0])
    if proc.returncode != 0:
        # The last lines say why (a Python traceback ends with its exception).
        why = " / ".join(l.strip() for l in proc.stderr.strip().splitlines()[-2:])[-1000:]
        raise BenchFailure("%s exited with %d: %s" % (tool, proc.returncode, why))
    out = proc.stdout.strip()
    try:
        return json.loads(out)
    except ValueError:
        pass
    try:
        return json.loads(out.splitlines()[-1])
    except (ValueError, IndexError):
        raise BenchFailure("%s printed no result: %r" % (tool, out[-200:]))


# ---------------------------------------------------------------- measurements

def google_benchmark(binary, payloads, quick):
    """{name: seconds per iteration (median of repetitions)} of a Google Benchmark binary,
    its context, and one line for each benchmark of it that failed or gave no median."""
    reps = 3 if quick else 5
    min_time = 0.1 if quick else 0.5
    listed = subprocess.run([binary, "--payloads=" + payloads, "--benchmark_list_tests=true"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    expected = listed.stdout.split()
    if listed.returncode != 0 or not expected:
        raise BenchFailure("%s lists no benchmark (%d): %s"
                           % (os.path.basename(binary), listed.returncode, listed.stderr.strip()[-2000:]))
    data = run_json([binary, "--payloads=" + payloads, "--benchmark_format=json",
                     "--benchmark_repetitions=%d" % reps, "--benchmark_report_aggregates_only=true",
                     "--benchmark_min_time=%g" % min_time])
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    out = {}
    errors = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b.get("name"))
        # An errored benchmark reports its error on its own runs and may have no
        # aggregates at all, so errors are looked for before anything is skipped.
        if b.get("error_occurred"):
            errors.setdefault(name, b.get("error_message") or "error without a message")
        elif b.get("aggregate_name") == "median" and b.get("real_time", 0) > 0:
            out[name] = b["real_time"] * scale[b["time_unit"]]
    failed = ["%s: %s" % (n, errors[n]) for n in sorted(errors)]
    failed += ["%s: no median" % n for n in expected if n not in out and n not in errors]
    return out, data.get("context", {}), failed


# Tolvex against xmlrpc-c on the codec, in rounds: each round runs both binaries on the
# head-to-head benchmarks, in turn, so that a slow moment of a shared machine falls on
# one round of both rather than on one side. The ratio is the median of the rounds'.
HEAD_TO_HEAD = r"^(decode|encode)/(tolvex|xmlrpc-c)/(structs|blob|strings|small)$"


def codec_rounds(bin_dir, payloads, quick):
    rounds = 3 if quick else 7
    out = []
    for i in range(rounds):
        one = {}
        order = ["bench_codec", "bench_xmlrpc_c"] if i % 2 == 0 else ["bench_xmlrpc_c", "bench_codec"]
        for binary in order:
            data = run_json([os.path.join(bin_dir, binary), "--payloads=" + payloads, "--benchmark_format=json",
                             "--benchmark_filter=" + HEAD_TO_HEAD, "--benchmark_min_time=%g" % (0.1 if quick else 0.3)])
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
            for b in data.get("benchmarks", []):
                if b.get("error_occurred"):
                    raise BenchFailure("%s in round %d: %s" % (b.get("name"), i + 1, b.get("error_message")))
                if b.get("real_time", 0) > 0:
                    one[b.get("run_name", b.get("name"))] = b["real_time"] * scale[b["time_unit"]]
        out.append(one)
    return out


def peak(cmd):
    r = run_json(cmd)
    if not r.get("peak_reset"):
        log("  (the kernel refused to reset the peak: figure is an upper bound)")
    return r


def check_calls(client, r):
    """calls/s (serial, in flight) of one client's run, or BenchFailure."""
    try:
        if r["failures"] != 0:
            raise BenchFailure("%s: %d calls failed" % (client, r["failures"]))
        rates = (r["serial_calls"] / r["serial_seconds"], r["inflight_calls"] / r["inflight_seconds"])
    except (KeyError, TypeError, ZeroDivisionError) as e:
        raise BenchFailure("%s: no calls/s in %r (%s)" % (client, r, e))
    if min(rates) <= 0:
        raise BenchFailure("%s: calls/s not positive: %r" % (client, r))
    return rates


# calls/s side by side: Tolvex (with its default cap of 16 connections per host and
# without one, since the other clients open as many connections as calls are in flight),
# xmlrpc-c's client and the floor of a bare libcurl multi driver, serially and with 32
# and 128 in flight, against Abyss serving 256 connections. The floor twice: with the URL as
# text, parsed again by libcurl for every transfer, and parsed once, as Tolvex hands it over. Every client once a round,
# the order rotating so that none always goes first; Python's client once, after them.
CALL_WINDOWS = (1, 32, 128)
CALL_CLIENTS = (("tolvex", "calls_tolvex", []), ("tolvex-nocap", "calls_tolvex", [str(100000)]),
                ("xmlrpc-c", "calls_xmlrpc_c", []), ("curl", "calls_curl", []),
                ("curl-parsed", "calls_curl", ["parsed"]))


# Many short rounds rather than a few long ones: this machine's speed drifts from one
# second to the next, and runs made one right after the other meet about the same machine,
# so the ratio within a round holds where a long run's figure moves with the drift.
CALL_ROUNDS = 21
CALL_SERIAL = 500
CALL_INFLIGHT = 3000


def calls(bin_dir, python, rounds, quick):
    """{client: [(serial, 32, 128 in flight) per round]}; Python's: [(serial, 32)]."""
    server, url = abyss(bin_dir, 256, 120 + 30 * rounds)
    serial_calls = 300 if quick else CALL_SERIAL
    inflight_calls = 2000 if quick else CALL_INFLIGHT
    try:
        out = {name: [] for name, _, _ in CALL_CLIENTS}
        for r in range(rounds):
            for name, binary, extra in CALL_CLIENTS[r % len(CALL_CLIENTS):] + CALL_CLIENTS[:r % len(CALL_CLIENTS)]:
                tool = os.path.join(bin_dir, binary)
                # One run gives the serial figure and 32 in flight, a second one 128.
                a = check_calls(name, run_json([tool, url, str(serial_calls), str(inflight_calls), "32"] + extra, 400))
                b = check_calls(name, run_json([tool, url, "100", str(inflight_calls), "128"] + extra, 400))
                out[name].append((a[0], a[1], b[1]))
        p = check_calls("python", run_json([python, os.path.join(HERE, "python_peer.py"), "calls", url,
                                            str(serial_calls), str(inflight_calls), str(WINDOW)], 400))
        out["python"] = [p]
        return out
    finally:
        stop(server)


# The peak resident memory one real call adds, against the size of its body: one fresh
# process per call (call_peak), the bodies served by body_server.py on 127.0.0.1.
CALL_PEAK_SHAPES = ("base64", "strings")
CALL_PEAK_MIB = (1, 4, 16, 64, 200)


def call_memory(bin_dir, python, quick):
    server = subprocess.Popen([python, os.path.join(HERE, "body_server.py"), "900"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        raise BenchFailure("body_server.py did not start: %s" % server.stderr.read())
    base = "http://127.0.0.1:%s" % line[1]
    out = {}
    try:
        for shape in CALL_PEAK_SHAPES:
            for mib in ((1, 16) if quick else CALL_PEAK_MIB):
                r = peak([os.path.join(bin_dir, "call_peak"), "%s/%s/%d" % (base, shape, mib << 20),
                          "%s/%s/4096" % (base, shape)])
                if not r.get("peak_delta_kib", 0) > 0:
                    raise BenchFailure("call_peak %s %d MiB: no peak in %r" % (shape, mib, r))
                r["body_bytes"] = mib << 20
                out.setdefault(shape, []).append(r)
    finally:
        stop(server)
    return out


CAP_WINDOWS = (1, 32, 128)
CAP_ROUNDS = 5
NO_CAP = 100000  # more connections than calls in flight: the queue never holds a call


def abyss(bin_dir, max_conn, lifetime=240):
    server = subprocess.Popen([os.path.join(bin_dir, "abyss_server"), str(lifetime), str(max_conn)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        raise BenchFailure("abyss_server did not start: %s" % server.stderr.read())
    return server, "http://127.0.0.1:%s/RPC2" % line[1]


def stop(server):
    server.terminate()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


# The connection cap's default against a server that serves 256 connections: calls/s
# with 1, 32 and 128 in flight, with the default cap and without one, in rotating order,
# medians of CAP_ROUNDS rounds.
def cap(bin_dir, quick):
    server, url = abyss(bin_dir, 256)
    calls_each = 5000 if quick else 20000
    try:
        runs = {}
        for _ in range(2 if quick else CAP_ROUNDS):
            for window in CAP_WINDOWS:
                for connections in (0, NO_CAP):
                    r = run_json([os.path.join(bin_dir, "calls_tolvex"), url, "100", str(calls_each), str(window),
                                  str(connections)], 400)
                    runs.setdefault("%d/%d" % (window, connections), []).append(
                        check_calls("tolvex with %d in flight" % window, r)[1])
        return runs
    finally:
        stop(server)


# ---------------------------------------------------------------- machine line

def first_line(cmd):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              timeout=10).stdout.strip().splitlines()[0]
    except (OSError, IndexError, subprocess.SubprocessError):
        return "?"


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = "?"
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = "%.0f GiB" % (kib / 1048576.0)
    except (OSError, ValueError, IndexError):
        pass
    load = "%.2f" % os.getloadavg()[0]
    return ("%s, %s cores, %s RAM, Linux %s, load %s; %s; Qt %s; xmlrpc-c %s; Python %s"
            % (cpu, cores(), mem, platform.release(), load, first_line(["c++", "--version"]),
               first_line(["pkg-config", "--modversion", "Qt5Core"]),
               first_line(["xmlrpc-c-config", "--version"]), platform.python_version()))


# ---------------------------------------------------------------- the table

def mbps(nbytes, seconds):
    return nbytes / seconds / 1e6


def fmt_num(x):
    if x >= 100:
        return "%.0f" % x
    if x >= 10:
        return "%.1f" % x
    if x >= 1:
        return "%.2f" % x
    return "%.2g" % x


def speed(name, nbytes, seconds):
    if seconds is None:
        return "n/a"
    if name == "small":
        return "%s µs" % fmt_num(seconds * 1e6)
    return "%s MB/s" % fmt_num(mbps(nbytes, seconds))


def ratio(tolvex_seconds, other_seconds):
    """How many times faster Tolvex is (below 1: slower)."""
    if tolvex_seconds is None or other_seconds is None:
        return "n/a"
    return "%.2f×" % (other_seconds / tolvex_seconds)


def memory(r, nbytes):
    if r is None:
        return "n/a"
    mb = r["peak_delta_kib"] * 1024 / 1e6
    if nbytes < 100000:
        return "%.2f MB" % mb
    return "%.1f× (%s MB)" % (mb * 1e6 / nbytes, fmt_num(mb))


def table(res):
    sizes = res["sizes"]
    t = res["times"]
    rows = []

    def row(label, cells):
        rows.append("| %s | %s |" % (label, " | ".join(cells)))

    def section(title, heads=None):
        row("**%s**" % title, heads or ["" for _ in NAMES])

    def times_of(key):
        return [t.get(key % n) for n in NAMES]

    def speeds(label, key):
        row(label, [speed(n, sizes[n], s) for n, s in zip(NAMES, times_of(key))])

    def ratios(label, key_a, key_b):
        row(label, [ratio(a, b) for a, b in zip(times_of(key_a), times_of(key_b))])

    def round_ratios(label, key_a, key_b):
        """The median of the rounds' ratios, with the lowest and the highest round."""
        cells = []
        for n in NAMES:
            rs = [r[key_b % n] / r[key_a % n] for r in res.get("codec_rounds", [])
                  if r.get(key_a % n) and r.get(key_b % n)]
            cells.append("%.2f× (%.2f–%.2f)" % (statistics.median(rs), min(rs), max(rs)) if rs else "n/a")
        row(label, cells)

    rows.append("| | " + " | ".join(NAMES) + " |")
    rows.append("|---|" + "---|" * len(NAMES))
    row("document size", ["%s MB" % fmt_num(sizes[n] / 1e6) if sizes[n] > 100000 else "%d B" % sizes[n]
                          for n in NAMES])

    section("decode: bytes to values")
    speeds("Tolvex (QueryPrivate::decodeResponse)", "decode/tolvex/%s")
    speeds("xmlrpc-c (xmlrpc_parse_response2)", "decode/xmlrpc-c/%s")
    speeds("Python (xmlrpc.client.loads)", "decode/python/%s")
    speeds("floor: QDomDocument::setContent alone", "floor/dom_setcontent/%s")
    speeds("floor: Tolvex's tree alone (setResponseContent)", "floor/tolvex_tree/%s")
    speeds("floor: QXmlStreamReader tokens alone", "floor/stream_tokens/%s")
    speeds("floor: memcpy", "floor/memcpy/%s")
    ratios("Tolvex vs xmlrpc-c (target > 1×)", "decode/tolvex/%s", "decode/xmlrpc-c/%s")
    if res.get("codec_rounds"):
        round_ratios("Tolvex vs xmlrpc-c, %d alternating rounds (lowest–highest); target ≥ 3×"
                     % len(res["codec_rounds"]), "decode/tolvex/%s", "decode/xmlrpc-c/%s")
    ratios("Tolvex vs Python", "decode/tolvex/%s", "decode/python/%s")
    ratios("Tolvex vs setContent alone", "decode/tolvex/%s", "floor/dom_setcontent/%s")
    ratios("Tolvex vs stream tokens alone", "decode/tolvex/%s", "floor/stream_tokens/%s")

    section("decode peak memory (× document; target ≤ 3×)")
    for label, key in (("Tolvex", "tolvex"), ("xmlrpc-c", "xmlrpc-c"), ("Python", "python"),
                       ("QDomDocument::setContent alone", "dom")):
        row(label, [memory(res["peak"].get(key, {}).get(n), sizes[n]) for n in NAMES])

    section("encode: values to the request")
    speeds("Tolvex (QueryPrivate::markupCall)", "encode/tolvex/%s")
    speeds("xmlrpc-c (xmlrpc_serialize_call)", "encode/xmlrpc-c/%s")
    speeds("Python (xmlrpc.client.dumps)", "encode/python/%s")
    ratios("Tolvex vs xmlrpc-c (target ≥ 2×)", "encode/tolvex/%s", "encode/xmlrpc-c/%s")
    if res.get("codec_rounds"):
        round_ratios("Tolvex vs xmlrpc-c, %d alternating rounds (lowest–highest); target ≥ 3×"
                     % len(res["codec_rounds"]), "encode/tolvex/%s", "encode/xmlrpc-c/%s")
    ratios("Tolvex vs Python", "encode/tolvex/%s", "encode/python/%s")

    c = res.get("calls")
    if c:
        rounds = len(c["tolvex"])
        section("calls/s, add(2, 3) on 127.0.0.1, Abyss serving 256 connections; median of %d rounds" % rounds,
                ["serial", "32 in flight", "128 in flight", ""])

        def median_of(key, i):
            return statistics.median(r[i] for r in c[key]) if c.get(key) and len(c[key][0]) > i else None

        for key, label in (("tolvex", "Tolvex (Tolvex::Client, default cap of 16 connections)"),
                           ("tolvex-nocap", "Tolvex without a connection cap"),
                           ("xmlrpc-c", "xmlrpc-c client (curl)"), ("curl", "floor: bare libcurl multi driver"),
                           ("curl-parsed", "floor: bare libcurl, the URL parsed once"),
                           ("python", "Python (ServerProxy; %d threads; one run)" % WINDOW)):
            row(label, ["n/a" if median_of(key, i) is None else "{:,.0f}".format(median_of(key, i))
                        for i in range(len(CALL_WINDOWS))] + [""])
        for mine, key, label, targets in (
                ("tolvex", "xmlrpc-c", "Tolvex vs xmlrpc-c", ("1.1", "1.2", "1.2")),
                ("tolvex", "curl", "Tolvex vs bare libcurl", ("0.9", "0.9", "0.9")),
                ("tolvex", "curl-parsed", "Tolvex vs bare libcurl with the URL parsed once", None),
                ("tolvex-nocap", "xmlrpc-c", "Tolvex without a cap vs xmlrpc-c", None)):
            if not c.get(key):
                continue
            cells = []
            for i in range(len(CALL_WINDOWS)):
                per_round = [t[i] / o[i] for t, o in zip(c[mine], c[key])]
                cells.append("%.2f× (%.2f–%.2f)%s" % (statistics.median(per_round), min(per_round), max(per_round),
                                                      "; target ≥ %s×" % targets[i] if targets else ""))
            row(label + " (lowest–highest round)", cells + [""])

    k = res.get("cap")
    if k:
        section("calls/s, connection cap, Abyss serving 256 connections; median of %d rounds"
                % len(k["%d/0" % CAP_WINDOWS[0]]), ["%d in flight" % w for w in CAP_WINDOWS] + [""])
        row("default cap", ["{:,.0f}".format(statistics.median(k["%d/0" % w])) for w in CAP_WINDOWS] + [""])
        row("no cap", ["{:,.0f}".format(statistics.median(k["%d/%d" % (w, NO_CAP)])) for w in CAP_WINDOWS] + [""])
        cells = []
        for w in CAP_WINDOWS:
            per_round = [c / n for c, n in zip(k["%d/0" % w], k["%d/%d" % (w, NO_CAP)])]
            cells.append("%.2f× (%.2f–%.2f)" % (statistics.median(per_round), min(per_round), max(per_round)))
        row("default vs none (lowest–highest round)", cells + [""])
    return "\n".join(rows)


def paths_table(res):
    """Each decoder on its own against what a query runs, on the same payloads."""
    t = res["times"]
    if not any(k.startswith("path/") for k in t):
        return ""
    lines = ["| | " + " | ".join(NAMES) + " |", "|---|" + "---|" * len(NAMES)]
    for label, key in (("`decodeResponse` (what a query runs)", "decode/tolvex/%s"),
                       ("scanner alone (`scanResponse`)", "path/scanner/%s"),
                       ("the feed, in 16 KiB pieces (`ResponseFeed`, what a call runs)", "path/feed/%s"),
                       ("streaming decoder alone (`streamDecodeResponse`)", "path/stream/%s"),
                       ("tree path alone (`setResponseContent` and `parseMessageResponse`)", "path/tree/%s")):
        lines.append("| %s | %s |" % (label, " | ".join(speed(n, res["sizes"][n], t.get(key % n)) for n in NAMES)))
    for label, a, b in (("the feed vs scanner", "path/feed/%s", "path/scanner/%s"),
                        ("scanner vs streaming decoder", "path/scanner/%s", "path/stream/%s"),
                        ("streaming decoder vs tree path", "path/stream/%s", "path/tree/%s")):
        lines.append("| %s | %s |" % (label, " | ".join(ratio(t.get(a % n), t.get(b % n)) for n in NAMES)))
    return "\n".join(lines)


def attributes_table(res):
    """Time against size of an attribute flood, refused and decoded."""
    t = res["times"]
    sizes = sorted({int(k.rsplit("/", 1)[1]) for k in t if k.startswith("attributes/")})
    if not sizes:
        return ""
    lines = ["| N MiB of attributes | " + " | ".join(str(n) for n in sizes) + " |",
             "|---|" + "---|" * len(sizes)]
    for label, key, rate in (("all on one element: refused", "attributes/one_element/%d", False),
                             ("64 to an element: decoded", "attributes/spread/%d", True)):
        cells = []
        for n in sizes:
            seconds = t.get(key % n)
            if seconds is None:
                cells.append("n/a")
            else:
                # A refusal reads only up to the bound, so a rate would say nothing.
                cells.append("%s ms" % fmt_num(seconds * 1e3)
                             + (" (%s MB/s)" % fmt_num(n * 1048576 / seconds / 1e6) if rate else ""))
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
    return "\n".join(lines)


def call_memory_table(res):
    cm = res.get("call_memory")
    if not cm:
        return ""
    lines = ["| body | one base64 value: peak added | 1 KiB strings: peak added |", "|---|---|---|"]
    by_size = {}
    for shape in CALL_PEAK_SHAPES:
        for r in cm.get(shape, []):
            by_size.setdefault(r["body_bytes"], {})[shape] = r
    for size in sorted(by_size):
        cells = ["%d MiB" % (size >> 20)]
        for shape in CALL_PEAK_SHAPES:
            r = by_size[size].get(shape)
            cells.append("n/a" if r is None else "%.2f× (%s MB)" % (
                r["peak_delta_kib"] * 1024.0 / size, fmt_num(r["peak_delta_kib"] * 1024 / 1e6)))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def plots(res, directory):
    """calls/s against calls in flight, and a call's peak memory against its body size."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        log("  (no matplotlib: Debian's python3-matplotlib draws the plots; none drawn)")
        return []
    written = []
    c = res.get("calls")
    if c:
        m = {"%s/%d" % (k, w): statistics.median(r[i] for r in rs)
             for k, rs in c.items() for i, w in enumerate(CALL_WINDOWS) if len(rs[0]) > i}
        fig, ax = plt.subplots(figsize=(6.4, 4.2))
        for key, label, style in (("tolvex", "Tolvex (cap of 16 connections)", "o-"),
                                  ("tolvex-nocap", "Tolvex without a cap", "o--"), ("xmlrpc-c", "xmlrpc-c client", "s-"),
                                  ("curl", "floor: bare libcurl", "^--"),
                                  ("curl-parsed", "floor: bare libcurl, URL parsed once", "v--"),
                                  ("python", "Python ServerProxy", "x:")):
            ws = [w for w in CALL_WINDOWS if "%s/%d" % (key, w) in m]
            ax.plot(ws, [m["%s/%d" % (key, w)] for w in ws], style, label=label)
        ax.set_xscale("log", base=2)
        ax.set_xticks(list(CALL_WINDOWS))
        ax.set_xticklabels(["serial" if w == 1 else str(w) for w in CALL_WINDOWS])
        ax.set_xlabel("calls in flight")
        ax.set_ylabel("calls/s (median of alternating rounds)")
        ax.set_ylim(bottom=0)
        ax.set_title("add(2, 3) on 127.0.0.1, Abyss serving 256 connections")
        ax.grid(True, alpha=0.3)
        ax.legend()
        fig.tight_layout()
        path = os.path.join(directory, "calls-per-second.png")
        fig.savefig(path, dpi=100)
        plt.close(fig)
        written.append(path)
    cm = res.get("call_memory")
    if cm:
        fig, ax = plt.subplots(figsize=(6.4, 4.2))
        for shape, label, style, target in (("base64", "one base64 value", "o-", 1.2),
                                            ("strings", "1 KiB strings", "s-", 2.4)):
            rs = cm.get(shape, [])
            line, = ax.plot([r["body_bytes"] / 1048576.0 for r in rs],
                            [r["peak_delta_kib"] * 1024.0 / r["body_bytes"] for r in rs], style, label=label)
            ax.axhline(target, color=line.get_color(), linestyle=":", linewidth=1,
                       label="target for %s (%.1f×)" % (label, target))
        ax.set_xscale("log")
        ax.set_xlabel("response body (MiB)")
        ax.set_ylabel("peak memory added by the call (× body)")
        ax.set_ylim(bottom=0)
        ax.set_title("One real call through Tolvex::Client")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="small")
        fig.tight_layout()
        path = os.path.join(directory, "call-memory.png")
        fig.savefig(path, dpi=100)
        plt.close(fig)
        written.append(path)
    return written


def growth_table(res):
    g = res.get("growth")
    if not g:
        return ""
    lines = ["| structs | Tolvex decode | Tolvex s/MB | Tolvex peak | xmlrpc-c decode | xmlrpc-c peak |",
             "|---|---|---|---|---|---|"]
    for name in sorted(g, key=lambda k: g[k]["tolvex"]["bytes"]):
        tv, xc = g[name]["tolvex"], g[name].get("xmlrpc-c")
        nbytes = tv["bytes"]
        cells = ["%.3g MB" % (nbytes / 1e6),
                 "%.3f s (%s MB/s)" % (tv["seconds"], fmt_num(mbps(nbytes, tv["seconds"]))),
                 "%.3f" % (tv["seconds"] / (nbytes / 1e6)),
                 memory(tv, nbytes)]
        if xc:
            cells += ["%.3f s (%s MB/s)" % (xc["seconds"], fmt_num(mbps(nbytes, xc["seconds"]))),
                      memory(xc, nbytes)]
        else:
            cells += ["n/a", "n/a"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


# ---------------------------------------------------------------- main

def expected_times(have_xmlrpc_c):
    """Every codec figure the table shows: a missing one is a failed benchmark."""
    keys = ["decode/tolvex/%s", "encode/tolvex/%s", "path/scanner/%s", "path/feed/%s", "path/stream/%s", "path/tree/%s",
            "floor/dom_setcontent/%s", "floor/tolvex_tree/%s",
            "floor/stream_tokens/%s", "floor/memcpy/%s", "decode/python/%s", "encode/python/%s"]
    if have_xmlrpc_c:
        keys += ["decode/xmlrpc-c/%s", "encode/xmlrpc-c/%s"]
    return [k % n for k in keys for n in NAMES]


def check_payloads(payloads, manifest, names):
    """The payload files are there and are the bytes the manifest describes."""
    for name in names:
        entry = manifest.get(name)
        if not entry:
            raise BenchFailure("payload %s is not in the manifest" % name)
        path = os.path.join(payloads, entry["file"])
        size = os.path.getsize(path) if os.path.exists(path) else -1
        if size <= 0 or size != entry["bytes"]:
            raise BenchFailure("payload %s: %s has %d bytes, the manifest says %d"
                               % (name, path, size, entry["bytes"]))
    return True


def report(res):
    """The table and the growth lines, as printed and as written into the docs."""
    out = [res["run"],
           "Machine: " + res["machine"],
           "Command: `%s`" % res["command"],
           "Figures: medians; MB/s counts the bytes of the response document (10^6 bytes per MB) for "
           "decode and encode alike; ratios are how many times faster Tolvex is (below 1×: slower).",
           "",
           table(res)]
    cm = call_memory_table(res)
    if cm:
        out += ["", "Peak resident memory one call adds, as a multiple of its body (`call_peak`, one fresh "
                    "process per call):", "", cm]
    g = growth_table(res)
    if g:
        out += ["", "Growth (decode of the structs payload at each size, one fresh process per line):", "", g]
    p = paths_table(res)
    if p:
        out += ["", "Each decoder on its own (`bench_codec`, `path/*`):", "", p]
    a = attributes_table(res)
    if a:
        out += ["", "Attribute floods (`bench_codec`, `attributes/*`: an array whose values carry about N MiB "
                    "of attributes; MB/s counts the MiB of attributes):", "", a]
    out += ["", "(whole run: %.0f s)" % res["seconds"]]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--payloads", required=True)
    ap.add_argument("--quick", action="store_true", help="fewer repetitions and rounds, no 100 MB step")
    ap.add_argument("--skip-calls", action="store_true")
    ap.add_argument("--skip-growth", action="store_true")
    ap.add_argument("--json", help="also write every figure to this file")
    ap.add_argument("--command", help="the command to print as the one that was run")
    ap.add_argument("--docs", help="rewrite the generated part of this Markdown file from the run")
    ap.add_argument("--plot-dir", help="draw the plots (PNG) of the run into this directory")
    args = ap.parse_args()
    if args.docs and (args.skip_calls or args.skip_growth):
        # The page shows every part; a run without some of them would drop them from it.
        log("a run that skips calls or growth leaves %s as it is" % args.docs)
        args.docs = None

    python = sys.executable
    bin_dir = os.path.abspath(args.bin_dir)
    payloads = os.path.abspath(args.payloads)
    manifest_path = os.path.join(payloads, "manifest.json")
    if not os.path.exists(manifest_path) or (not args.skip_growth and not os.path.exists(
            os.path.join(payloads, "structs_100mb.xml"))):
        subprocess.run([python, os.path.join(HERE, "make_payloads.py"), payloads, "--growth"], check=True)
    with open(manifest_path) as f:
        manifest = json.load(f)
    have_xmlrpc_c = os.path.exists(os.path.join(bin_dir, "bench_xmlrpc_c"))

    started = time.time()
    res = {"machine": machine(), "command": args.command or " ".join(shlex.quote(a) for a in sys.argv),
           "cores": cores(), "run": run_line(started), "sizes": {}, "times": {}, "peak": {}, "started": started}
    failures = []

    def step(label, fn):
        """Runs one measurement; a failure is kept for the end and the rest still runs."""
        try:
            return fn()
        except (BenchFailure, OSError, ValueError, KeyError, subprocess.SubprocessError) as e:
            log("  FAILED %s: %s" % (label, e))
            failures.append("%s: %s" % (label, e))
            return None

    growth_steps = [] if args.skip_growth else (
        [("structs_1mb", 5), ("structs_10mb", 3)] + ([] if args.quick else [("structs_100mb", 1)]))
    if not step("payloads", lambda: check_payloads(payloads, manifest, NAMES + [n for n, _ in growth_steps])):
        log("\n".join(["", "FAILED: the payloads did not load, nothing was measured"] + failures))
        return 1
    res["sizes"] = {n: manifest[n]["bytes"] for n in NAMES}

    context = {}
    for binary in ["bench_codec"] + (["bench_xmlrpc_c"] if have_xmlrpc_c else []):
        log("codec: %s" % binary)
        got = step(binary, lambda: google_benchmark(os.path.join(bin_dir, binary), payloads, args.quick))
        if got:
            res["times"].update(got[0])
            context = context or got[1]
            for line in got[2]:
                log("  FAILED %s" % line)
                failures.append("%s: %s" % (binary, line))
    if have_xmlrpc_c:
        log("codec: Tolvex and xmlrpc-c in alternating rounds")
        got = step("codec rounds", lambda: codec_rounds(bin_dir, payloads, args.quick))
        if got:
            res["codec_rounds"] = got
    log("codec: Python")
    for n in NAMES:
        py = step("decode/python/%s and encode/python/%s" % (n, n),
                  lambda: run_json([python, os.path.join(HERE, "python_peer.py"), "codec", payloads, n]))
        for what in ("decode", "encode"):
            seconds = (py or {}).get(n, {}).get(what + "_seconds")
            if seconds and seconds > 0:
                res["times"]["%s/python/%s" % (what, n)] = seconds
    for key in expected_times(have_xmlrpc_c):
        if key not in res["times"] and not any(key in f for f in failures):
            failures.append("%s: no figure" % key)

    log("peak memory, one fresh process per payload")
    modes = ["tolvex", "dom"] + (["xmlrpc-c"] if have_xmlrpc_c else [])
    for n in NAMES:
        path = os.path.join(payloads, manifest[n]["file"])
        for m in modes:
            r = step("bench_peak %s %s" % (m, n), lambda: peak([os.path.join(bin_dir, "bench_peak"), m, path]))
            if r:
                res["peak"].setdefault(m, {})[n] = r
        r = step("python_peer.py peak %s" % n,
                 lambda: peak([python, os.path.join(HERE, "python_peer.py"), "peak", path]))
        if r:
            res["peak"].setdefault("python", {})[n] = r

    if not args.skip_calls:
        if not have_xmlrpc_c:
            failures.append("calls/s: xmlrpc-c's Abyss server is not built (pass --skip-calls to leave calls out)")
        else:
            rounds = 7 if args.quick else CALL_ROUNDS
            log("calls/s against the Abyss server on 127.0.0.1, %d rounds" % rounds)
            res["calls"] = step("calls/s", lambda: calls(bin_dir, python, rounds, args.quick))

    if not args.skip_calls and have_xmlrpc_c:
        log("calls/s with and without the connection cap")
        res["cap"] = step("calls/s with and without the cap", lambda: cap(bin_dir, args.quick))

    if not args.skip_calls:
        log("peak memory of one real call, 1 to 200 MiB")
        res["call_memory"] = step("call memory", lambda: call_memory(bin_dir, python, args.quick))

    if growth_steps:
        log("growth: structs from 1 MB to %s" % growth_steps[-1][0].split("_")[1].replace("mb", " MB"))
        res["growth"] = {}
        for name, runs in growth_steps:
            path = os.path.join(payloads, manifest[name]["file"])
            entry = {}
            for m in ["tolvex"] + (["xmlrpc-c"] if have_xmlrpc_c else []):
                r = step("bench_peak %s %s" % (m, name),
                         lambda: peak([os.path.join(bin_dir, "bench_peak"), m, path, str(runs)]))
                if r:
                    entry[m] = r
            if "tolvex" in entry:
                res["growth"][name] = entry

    res["seconds"] = time.time() - res["started"]
    res["benchmark_library"] = {k: context.get(k) for k in ("library_build_type", "cpu_scaling_enabled")}

    text = report(res)
    print(text)
    if args.plot_dir and not failures:
        for path in plots(res, args.plot_dir):
            log("plot: " + os.path.relpath(path))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(res, failures=failures), f, indent=1, sort_keys=True)
    return conclude(text, failures, "benchmark(s)", args.docs, "bench/run.py")


if __name__ == "__main__":
    sys.exit(main())
