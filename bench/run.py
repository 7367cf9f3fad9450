#!/usr/bin/env python3
"""Runs every benchmark in one go and prints one table of figures and ratios:
Tolvex side by side with xmlrpc-c, Python's xmlrpc.client and the floors, on the
same payload bytes, then the growth lines (1 to 100 MB of structs).

  run.py --bin-dir BUILD/bin --payloads BUILD/bench/payloads [--quick]
         [--skip-calls] [--skip-growth] [--json FILE] [--command TEXT]

`./dev bench` builds in Release and runs this. Every network load goes to a server
started here on 127.0.0.1, is bounded in count and time, and the server is stopped
at the end (it also stops itself after a few minutes).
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

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["structs", "blob", "strings", "small"]
SERIAL_CALLS = 5000
INFLIGHT_CALLS = 20000
WINDOW = 32
STEP_TIMEOUT = 900  # seconds for any one step; each one is far shorter


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def run_json(cmd, timeout=STEP_TIMEOUT):
    """Runs cmd, returns its stdout parsed as JSON (the last line for one-line tools)."""
    log("  $ " + " ".join(shlex.quote(c) for c in cmd))
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], proc.returncode, proc.stderr.strip()[-2000:]))
    out = proc.stdout.strip()
    try:
        return json.loads(out)
    except ValueError:
        return json.loads(out.splitlines()[-1])


# ---------------------------------------------------------------- measurements

def google_benchmark(binary, payloads, quick):
    """{name: seconds per iteration (median of repetitions)} of a Google Benchmark binary."""
    reps = 3 if quick else 5
    min_time = 0.1 if quick else 0.5
    data = run_json([binary, "--payloads=" + payloads, "--benchmark_format=json",
                     "--benchmark_repetitions=%d" % reps, "--benchmark_report_aggregates_only=true",
                     "--benchmark_min_time=%g" % min_time])
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            raise RuntimeError("%s: %s" % (b["run_name"], b.get("error_message")))
        out[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return out, data.get("context", {})


def peak(cmd):
    r = run_json(cmd)
    if not r.get("peak_reset"):
        log("  (the kernel refused to reset the peak: figure is an upper bound)")
    return r


def calls(bin_dir, python):
    server, url = abyss(bin_dir, 64)
    try:
        args = [str(SERIAL_CALLS), str(INFLIGHT_CALLS), str(WINDOW)]
        return {
            "tolvex": run_json([os.path.join(bin_dir, "calls_tolvex"), url] + args, 400),
            "xmlrpc-c": run_json([os.path.join(bin_dir, "calls_xmlrpc_c"), url] + args, 400),
            "python": run_json([python, os.path.join(HERE, "python_peer.py"), "calls", url] + args, 400),
        }
    finally:
        stop(server)


CAP_WINDOWS = (1, 32, 128)
CAP_ROUNDS = 5
NO_CAP = 100000  # more connections than calls in flight: the queue never holds a call


def abyss(bin_dir, max_conn):
    server = subprocess.Popen([os.path.join(bin_dir, "abyss_server"), "240", str(max_conn)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        raise RuntimeError("abyss_server did not start: %s" % server.stderr.read())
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
                        r["inflight_calls"] / r["inflight_seconds"])
        return {k: statistics.median(v) for k, v in runs.items()}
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
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    load = "%.2f" % os.getloadavg()[0]
    return ("%s, %s cores, %s RAM, Linux %s, load %s; %s; Qt %s; xmlrpc-c %s; Python %s"
            % (cpu, cores, mem, platform.release(), load, first_line(["c++", "--version"]),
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
    ratios("Tolvex vs Python", "encode/tolvex/%s", "encode/python/%s")

    c = res.get("calls")
    if c:
        section("calls/s, add(2, 3) on 127.0.0.1, Abyss server", ["serial", "%d in flight" % WINDOW, "", ""])
        per = {}
        for key, label in (("tolvex", "Tolvex (Tolvex::Client)"), ("xmlrpc-c", "xmlrpc-c client (curl)"),
                           ("python", "Python (ServerProxy; %d threads)" % WINDOW)):
            r = c[key]
            per[key] = (r["serial_calls"] / r["serial_seconds"], r["inflight_calls"] / r["inflight_seconds"])
            row(label, ["{:,.0f}".format(per[key][0]), "{:,.0f}".format(per[key][1]), "", ""])
        for key, label in (("xmlrpc-c", "Tolvex vs xmlrpc-c (target ≥ 1×)"), ("python", "Tolvex vs Python")):
            row(label, ["%.2f×" % (per["tolvex"][i] / per[key][i]) for i in (0, 1)] + ["", ""])

    k = res.get("cap")
    if k:
        section("calls/s, connection cap, Abyss serving 256 connections", ["%d in flight" % w for w in CAP_WINDOWS] + [""])
        row("default cap", ["{:,.0f}".format(k["%d/0" % w]) for w in CAP_WINDOWS] + [""])
        row("no cap", ["{:,.0f}".format(k["%d/%d" % (w, NO_CAP)]) for w in CAP_WINDOWS] + [""])
        row("default vs none", ["%.2f×" % (k["%d/0" % w] / k["%d/%d" % (w, NO_CAP)]) for w in CAP_WINDOWS] + [""])
    return "\n".join(rows)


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

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--payloads", required=True)
    ap.add_argument("--quick", action="store_true", help="fewer repetitions, no 100 MB step")
    ap.add_argument("--skip-calls", action="store_true")
    ap.add_argument("--skip-growth", action="store_true")
    ap.add_argument("--json", help="also write every figure to this file")
    ap.add_argument("--command", help="the command to print as the one that was run")
    args = ap.parse_args()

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

    res = {"machine": machine(), "command": args.command or " ".join(shlex.quote(a) for a in sys.argv),
           "sizes": {n: manifest[n]["bytes"] for n in NAMES}, "times": {}, "peak": {}}
    started = time.time()

    log("codec: Tolvex and the floors")
    times, context = google_benchmark(os.path.join(bin_dir, "bench_codec"), payloads, args.quick)
    res["times"].update(times)
    if have_xmlrpc_c:
        log("codec: xmlrpc-c")
        res["times"].update(google_benchmark(os.path.join(bin_dir, "bench_xmlrpc_c"), payloads, args.quick)[0])
    log("codec: Python")
    py = run_json([python, os.path.join(HERE, "python_peer.py"), "codec", payloads] + NAMES)
    for n in NAMES:
        res["times"]["decode/python/%s" % n] = py[n]["decode_seconds"]
        res["times"]["encode/python/%s" % n] = py[n]["encode_seconds"]

    log("peak memory, one fresh process per payload")
    modes = ["tolvex", "dom"] + (["xmlrpc-c"] if have_xmlrpc_c else [])
    for n in NAMES:
        path = os.path.join(payloads, manifest[n]["file"])
        for m in modes:
            res["peak"].setdefault(m, {})[n] = peak([os.path.join(bin_dir, "bench_peak"), m, path])
        res["peak"].setdefault("python", {})[n] = peak([python, os.path.join(HERE, "python_peer.py"),
                                                        "peak", path])

    if not args.skip_calls and have_xmlrpc_c:
        log("calls/s against the Abyss server on 127.0.0.1")
        res["calls"] = calls(bin_dir, python)

    if not args.skip_calls and have_xmlrpc_c:
        log("calls/s with and without the connection cap")
        res["cap"] = cap(bin_dir, args.quick)

    if not args.skip_growth:
        log("growth: structs from 1 MB to 100 MB")
        res["growth"] = {}
        steps = [("structs_1mb", 5), ("structs_10mb", 3)] + ([] if args.quick else [("structs_100mb", 1)])
        for name, runs in steps:
            path = os.path.join(payloads, manifest[name]["file"])
            entry = {"tolvex": peak([os.path.join(bin_dir, "bench_peak"), "tolvex", path, str(runs)])}
            if have_xmlrpc_c:
                entry["xmlrpc-c"] = peak([os.path.join(bin_dir, "bench_peak"), "xmlrpc-c", path, str(runs)])
            res["growth"][name] = entry

    res["seconds"] = time.time() - started
    res["benchmark_library"] = {k: context.get(k) for k in ("library_build_type", "cpu_scaling_enabled")}

    out = ["Machine: " + res["machine"],
           "Command: " + res["command"],
           "Figures: medians; MB/s counts the bytes of the response document (10^6 bytes per MB) for "
           "decode and encode alike; ratios are how many times faster Tolvex is (below 1×: slower).",
           "",
           table(res)]
    g = growth_table(res)
    if g:
        out += ["", "Growth (decode of the structs payload at each size, one fresh process per line):", "", g]
    out += ["", "(whole run: %.0f s)" % res["seconds"]]
    print("\n".join(out))

    if args.json:
        with open(args.json, "w") as f:
            json.dump(res, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
