#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Runs one QtTest executable for ctest and turns its skips into a verdict ctest shows.

  run_qtest.py NAME EXECUTABLE [ARGS...]

QtTest exits 0 when cases skip, so on its own a test that could not run reads as
"Passed". Here:
  - a failure or a crash keeps its non-zero exit;
  - a test whose every case skipped (an initTestCase that skips, a missing peer)
    exits with SKIPPED, which tests/CMakeLists.txt gives ctest as SKIP_RETURN_CODE;
  - some cases skipped, the rest passed: it passes, with the skipped cases listed;
  - under CI (the CI environment variable set) any skip fails the run, naming the
    test and the reason: CI installs everything the suite needs, so a skip there
    means a case that should have run did not.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys

SKIPPED = 77

# "SKIP   : Class::function(tag) reason" and "PASS   : Class::function(tag)"
RESULT = re.compile(r"^(PASS|SKIP)\s+:\s+\S+?::(\w+)\(([^)]*)\)\s*(.*)$")
# initTestCase and cleanupTestCase pass even when every case was skipped.
FRAME = {"initTestCase", "cleanupTestCase"}


def under_ci():
    return os.environ.get("CI", "").strip().lower() not in ("", "0", "false", "no")


def die_with_parent():
    # ctest ends this script on a timeout; the test must not outlive it.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    name, command = argv[1], argv[2:]
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=die_with_parent)
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())

    passed = 0
    skips = []
    out = sys.stdout.buffer
    for raw in proc.stdout:
        out.write(raw)
        out.flush()
        m = RESULT.match(raw.decode("utf-8", "replace").rstrip("\r\n"))
        if not m:
            continue
        kind, function, tag, reason = m.groups()
        if kind == "PASS" and function not in FRAME:
            passed += 1
        elif kind == "SKIP":
            where = function + ("(%s)" % tag if tag else "")
            skips.append("%s: %s" % (where, reason.strip() or "no reason given"))
    rc = proc.wait()

    if rc != 0:
        # A crash is a negative code here; 77 failures must not read as a skip.
        return 1 if rc < 0 or rc == SKIPPED else rc
    if not skips:
        return 0
    listed = "".join("\n  %s" % s for s in skips)
    if under_ci():
        sys.stdout.write("\nFAIL: %s skipped under CI, where every case is expected to run:%s\n"
                         % (name, listed))
        return 1
    if passed == 0:
        sys.stdout.write("\nSKIPPED: %s ran none of its cases:%s\n" % (name, listed))
        return SKIPPED
    sys.stdout.write("\nSKIPPED CASES in %s (the rest passed):%s\n" % (name, listed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
