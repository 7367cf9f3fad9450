#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Measures each row of the figures table in docs/reliability.md and rewrites it.

  measure_reliability.py --bin-dir BUILD/bin [--docs FILE] [--quick] [--command TEXT]

Each row runs hostile_measure (or, for load, the load test) in a fresh process, once
with --quick and three times otherwise: times are the median with the lowest and
highest run, memory the median peak. Any run that fails, or whose outcome is not the
one the row expects, fails the whole measurement: it is named, the exit status is 1
and the docs are left as they were. `./dev reliability` builds and runs this.
"""

import argparse
import json
import math
import os
import re
import shlex
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from docblock import conclude, run_line  # noqa: E402  (shared with bench/run.py)

TIMEOUT = 600

# label, hostile_measure arguments, the modes measured, the outcome expected, in --quick too
ROWS = [
    ("100,000 nested arrays", ["nested-arrays", "100000"], ["decode", "query"], "message", True),
    ("100,000 nested structs", ["nested-structs", "100000"], ["decode", "query"], "message", True),
    ("300,000 nested plain elements", ["nested-plain", "300000"], ["decode"], "message", True),
    ("1,000,000 tiny values in one array", ["many-values", "1000000"], ["decode", "query"], "message", True),
    ("20 MiB string", ["big-string", "20"], ["decode", "query"], "message", True),
    ("200 MiB string", ["big-string", "200"], ["decode", "query"], "message", False),
    ("100,000 attributes on one element", ["attributes", "100000"], ["decode"], "fault -1", True),
    ("100,000 attributes spread over values of 64 each", ["spread-attributes", "100000"], ["decode"], "message",
     True),
    ("1,000,000 attributes spread over values of 64 each", ["spread-attributes", "1000000"], ["decode"],
     "message", True),
    ("256 nested nameless structs around 300,000 empty values", ["nameless-structs", "300000"],
     ["decode"], "message", True),
    ("256 nested nameless structs around 3,000,000 empty values", ["nameless-structs", "3000000"],
     ["decode"], "message", False),
]
# label, route, "ConnectTimeout", the fault expected
FAULTS = [
    ("the server never answers, \"ConnectTimeout\" \"1\"", "/silent", "1", "fault 103"),
    ("the server stalls in the middle of the body, \"ConnectTimeout\" \"1\"", "/stall-mid-body", "1",
     "fault 103"),
]
# what, the smaller row and its count, the larger row and its count
GROWTH = [
    ("Attributes spread 64 to a value", "100,000 attributes spread over values of 64 each", 100000,
     "1,000,000 attributes spread over values of 64 each", 1000000),
    ("Nameless structs", "256 nested nameless structs around 300,000 empty values", 300000,
     "256 nested nameless structs around 3,000,000 empty values", 3000000),
]

LINE = re.compile(r"^(\w+) (\S+): (?:body ([\d.]+) MiB, )?(\d+) ms, peak RSS (\d+) MiB "
                  r"\((\d+) MiB before the call\), (.*)$")


class MeasureFailure(Exception):
    pass


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def run(cmd):
    log("  $ " + " ".join(shlex.quote(c) for c in cmd))
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise MeasureFailure("%s gave up after %d s" % (" ".join(cmd[1:]), TIMEOUT))
    except OSError as e:
        raise MeasureFailure("%s: %s" % (cmd[0], e))
    if proc.returncode != 0:
        raise MeasureFailure("%s exited with %d: %s" % (" ".join(cmd[1:]), proc.returncode,
                                                        proc.stderr.strip()[-1000:]))
    return proc.stdout


def measure(bin_dir, args, expected):
    """{ms, peak_mib, body_mib} of one hostile_measure run, or MeasureFailure."""
    out = run([os.path.join(bin_dir, "hostile_measure")] + args).strip()
    m = LINE.match(out.splitlines()[-1] if out else "")
    if not m:
        raise MeasureFailure("hostile_measure %s printed no figures: %r" % (" ".join(args), out[-300:]))
    if m.group(7) != expected:
        raise MeasureFailure("hostile_measure %s: %s where %s was expected" % (" ".join(args), m.group(7), expected))
    return {"ms": int(m.group(4)), "peak_mib": int(m.group(5)), "added_mib": int(m.group(5)) - int(m.group(6)),
            "body_mib": float(m.group(3)) if m.group(3) else None}


def repeated(times, fn):
    runs = [fn() for _ in range(times)]
    ms = sorted(r["ms"] for r in runs)
    return {"ms": statistics.median(ms), "low": ms[0], "high": ms[-1],
            "peak_mib": statistics.median(r["peak_mib"] for r in runs),
            "added_mib": statistics.median(r["added_mib"] for r in runs),
            "body_mib": runs[0]["body_mib"]}


def seconds(r):
    text = "%.2f s" % (r["ms"] / 1000.0)
    if r["high"] > r["low"]:
        text += " (%.2f–%.2f)" % (r["low"] / 1000.0, r["high"] / 1000.0)
    return text


def peak(r):
    # What the process held before counts the code and, for a decode, the body itself.
    return "%.0f MiB (+%.0f)" % (r["peak_mib"], r["added_mib"])


def load(bin_dir):
    """Resident KiB after each round of the load test's 1,000 calls in flight."""
    out = run([os.path.join(bin_dir, "tst_hostile_load"), "thousandInFlightTenRounds"])
    m = re.search(r"resident KiB after each round: ([\d ]+)", out)
    if not m or "SKIP" in out:
        raise MeasureFailure("tst_hostile_load thousandInFlightTenRounds gave no resident figures: %r" % out[-500:])
    return [int(k) for k in m.group(1).split()]


# server label, how it starts, cap (0: the default), in --quick too
BURSTS = [
    ("Abyss serving 16 connections", "abyss", 0, True),
    ("Python, 8 workers, backlog 16", "python", 0, True),
    ("Abyss serving 16 connections", "abyss", 32, False),
    ("Python, 8 workers, backlog 16", "python", 32, False),
    ("Abyss serving 16 connections", "abyss", 100000, False),
    ("Python, 8 workers, backlog 16", "python", 100000, False),
]
BURST_CALLS = 5000
HERE = os.path.dirname(os.path.abspath(__file__))


def start_server(kind, bench_bin_dir):
    """A bounded server on 127.0.0.1 that ends by itself; (process, URL)."""
    if kind == "abyss":
        cmd = [os.path.join(bench_bin_dir, "abyss_server"), "300", "16"]
    else:
        cmd = [sys.executable, os.path.join(HERE, "..", "peers", "bounded_peer.py"), "--lifetime", "300"]
    try:
        server = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError as e:
        raise MeasureFailure("%s: %s" % (cmd[0], e))
    port = server.stdout.readline().split()[-1:]
    if not port or not port[0].isdigit():
        server.kill()
        raise MeasureFailure("%s did not start: %s" % (os.path.basename(cmd[-1 if kind == "abyss" else 1]),
                                                     server.stderr.read()[-500:]))
    return server, "http://127.0.0.1:%s/RPC2" % port[0]


def burst(bench_bin_dir, kind, cap):
    """calls_burst's figures for BURST_CALLS calls at once; below the cap every call must succeed."""
    server, url = start_server(kind, bench_bin_dir)
    try:
        cmd = [os.path.join(bench_bin_dir, "calls_burst"), url, str(BURST_CALLS), str(cap)]
        log("  $ " + " ".join(shlex.quote(c) for c in cmd))
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise MeasureFailure("calls_burst gave up after %d s" % TIMEOUT)
    except OSError as e:
        raise MeasureFailure("calls_burst: %s" % e)
    finally:
        server.kill()
        server.wait()
    try:
        r = json.loads(proc.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        raise MeasureFailure("calls_burst printed no figures (%d): %s" % (proc.returncode, proc.stderr[-500:]))
    # Without a cap calls are expected to fail; with one, every call must come back right.
    if cap != 100000 and (proc.returncode != 0 or r["results"] != BURST_CALLS):
        raise MeasureFailure("calls_burst with cap %d: %d of %d results, faults %r"
                             % (cap, r["results"], BURST_CALLS, r["faults"]))
    return r


def burst_lines(bench_bin_dir, quick, failures):
    lines = ["", "Bursts (`calls_burst URL %d CAP`: %d calls at once on one client; the server ends by itself):"
             % (BURST_CALLS, BURST_CALLS), "",
             "| server | cap | results | faults by code | time | descriptors above the start, at most | peak RSS |",
             "|---|---|---|---|---|---|---|"]
    for label, kind, cap, in_quick in BURSTS:
        if quick and not in_quick:
            continue
        try:
            r = burst(bench_bin_dir, kind, cap)
        except MeasureFailure as e:
            log("  FAILED burst %s cap %d: %s" % (label, cap, e))
            failures.append("burst against %s, cap %d: %s" % (label, cap, e))
            continue
        faults = ", ".join("%s: %s" % (k, v) for k, v in sorted(r["faults"].items())) or "none"
        lines.append("| %s | %s | %d | %s | %.2f s | %d | %.0f MiB |" % (
            label, {0: "16 (the default)", 100000: "none (100,000)"}.get(cap, str(cap)), r["results"], faults,
            r["seconds"], r["descriptors_most"] - r["descriptors_before"], r["peak_rss_kib"] / 1024.0))
    return lines


def report(bin_dir, quick, command, bench_bin_dir=None):
    times = 1 if quick else 3
    failures = []
    lines = ["%s; %s run%s of each row (times: median, lowest–highest run)"
             % (run_line(time.time()), times, "" if times == 1 else "s"),
             "Command: `%s`" % command, "",
             "| Input | body | decode in this process: time | its peak RSS (+ over the start) "
             "| real call over 127.0.0.1: time | its peak RSS (+ over the start) | outcome | measured with |",
             "|---|---|---|---|---|---|---|---|"]
    decoded = {}
    for label, args, modes, expected, in_quick in ROWS:
        if quick and not in_quick:
            continue
        try:
            got = {mode: repeated(times, lambda: measure(bin_dir, [mode] + args, expected)) for mode in modes}
        except MeasureFailure as e:
            log("  FAILED %s: %s" % (label, e))
            failures.append("%s: %s" % (label, e))
            continue
        body = got["decode"]["body_mib"]
        decoded[label] = got["decode"]
        call = got.get("query")
        lines.append("| %s | %.1f MiB | %s | %s | %s | %s | %s | `hostile_measure decode %s`%s |" % (
            label, body, seconds(got["decode"]), peak(got["decode"]),
            seconds(call) if call else "–", peak(call) if call else "–", expected, " ".join(args),
            ", `… query %s`" % " ".join(args) if call else ""))
    for label, route, wait, expected in FAULTS:
        try:
            r = repeated(times, lambda: measure(bin_dir, ["fault", route, wait], expected))
        except MeasureFailure as e:
            log("  FAILED %s: %s" % (label, e))
            failures.append("%s: %s" % (label, e))
            continue
        lines.append("| %s | – | – | – | %s | %s | %s | `hostile_measure fault %s %s` |"
                     % (label, seconds(r), peak(r), expected, route, wait))

    for what, small_label, small_n, large_label, large_n in GROWTH:
        if small_label in decoded and large_label in decoded:
            ratio = decoded[large_label]["ms"] / max(decoded[small_label]["ms"], 1)
            lines += ["", "%s: %d× the count took %.1f× the time to decode, growth with the count to the "
                         "power %.1f (1 is linear, 2 the square)." % (
                             what, large_n // small_n, ratio, math.log(ratio) / math.log(large_n / small_n))]

    try:
        resident = load(bin_dir)
        warm = resident[1:]
        lines += ["", "Load (`tst_hostile_load thousandInFlightTenRounds`, 1,000 calls in flight, %d rounds): "
                     "resident memory after each round from the second on %.1f–%.1f MiB, %+.2f MiB a round "
                     "from the second to the last." % (
                         len(resident), min(warm) / 1024.0, max(warm) / 1024.0,
                         (warm[-1] - warm[0]) / 1024.0 / max(len(warm) - 1, 1))]
    except MeasureFailure as e:
        log("  FAILED load: %s" % e)
        failures.append("load: %s" % e)
    if bench_bin_dir:
        lines += burst_lines(bench_bin_dir, quick, failures)
    return "\n".join(lines), failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--docs", help="rewrite the generated part of this Markdown file")
    ap.add_argument("--quick", action="store_true", help="one run of each row, without the largest inputs")
    ap.add_argument("--command", help="the command to record as the one that was run")
    ap.add_argument("--bench-bin-dir", help="where calls_burst and abyss_server are (build-bench/bin): "
                    "adds the bursts against bounded servers")
    args = ap.parse_args()

    text, failures = report(os.path.abspath(args.bin_dir), args.quick,
                            args.command or " ".join(shlex.quote(a) for a in sys.argv),
                            os.path.abspath(args.bench_bin_dir) if args.bench_bin_dir else None)
    print(text)
    return conclude(text, failures, "row(s)", args.docs, "measure_reliability.py")


if __name__ == "__main__":
    sys.exit(main())
