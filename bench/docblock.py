# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""The generated part of a Markdown page: what stands between two markers that name
the script writing it. bench/run.py and tests/hostile/measure_reliability.py write
their figures this way, so the prose around them stays as it was written."""

import datetime
import os
import subprocess
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def cores():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def _git(*args):
    try:
        return subprocess.run(["git", "-C", TOP] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def run_line(started):
    """When, on how many cores and on which commit (and whether the sources, the docs
    aside, differed from it) a run measured: the first line of every generated part."""
    when = datetime.datetime.utcfromtimestamp(started).strftime("%Y-%m-%d %H:%M UTC")
    commit = _git("rev-parse", "--short", "HEAD") or "?"
    changed = _git("status", "--porcelain", "--", ".", ":!docs")
    return "Run: %s on %d cores, commit %s%s" % (when, cores(), commit,
                                                 " with uncommitted changes" if changed else "")


def markers(writer):
    return ("<!-- %s writes from here to its end marker: do not edit by hand -->" % writer,
            "<!-- end of what %s writes -->" % writer)


def write_block(path, writer, text):
    """Replaces what stands between writer's markers in path with text; ValueError
    (and the page left alone) when the markers are not there."""
    begin_mark, end_mark = markers(writer)
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    begin, end = doc.find(begin_mark), doc.find(end_mark)
    if begin < 0 or end < begin:
        raise ValueError("%s has no part written by %s (its two markers are missing)" % (path, writer))
    doc = doc[:begin + len(begin_mark)] + "\n\n" + text + "\n\n" + doc[end:]
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(doc)
    os.replace(path + ".tmp", path)


def conclude(text, failures, what, docs, writer):
    """The exit status of a measuring run: 1 when anything failed (each failure named
    on stderr, the page left alone), else 0 after text went into docs (if given)."""
    if failures:
        sys.stderr.write("\n".join(["", "FAILED: %d %s gave no trustworthy figure%s:" % (
            len(failures), what, "; %s was left as it was" % docs if docs else "")]
            + ["  " + f for f in failures]) + "\n")
        return 1
    if docs:
        try:
            write_block(docs, writer, text)
        except (OSError, ValueError) as e:
            sys.stderr.write("FAILED: %s\n" % e)
            return 1
        sys.stderr.write("wrote the figures into %s\n" % docs)
    return 0
