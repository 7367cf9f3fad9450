#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Writes the benchmark payloads: XML-RPC response documents, the same bytes for
every harness. The generator is seeded, so a given version of this script always
writes the same files.

  make_payloads.py OUTDIR [--growth]

Payloads (each a methodResponse with one parameter):
  structs  an array of 10,000 structs {id, name, score, active, tags[3]}, about 5 MB
  blob     one base64 value of 4 MiB of bytes
  strings  an array of 100,000 strings of 8 to 40 characters, non-ASCII text, "<" and "&"
  small    the response to add(2, 3)
With --growth also structs_1mb, structs_10mb and structs_100mb, the structs
payload at those sizes.

The encode benchmarks take their values by decoding these same documents first
(outside the timed part) and then render them as the parameters of a call.
OUTDIR/manifest.json lists every file with its size.
"""

import base64
import json
import os
import random
import sys

SEED = 20240607

# Text pools: Latin-1, Cyrillic, Greek, CJK and markup characters that must be escaped.
ASCII = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_."
NON_ASCII = "äöüßéèçñåøÄÖÜÉжшщюяΔλπΩ中文字符日本語한국어€"
MARKUP = "<&"
TAG_WORDS = ["alpha", "beta", "gamma", "delta", "rock&roll", "a<b", "naïve", "Zürich",
             "東京", "Москва", "x&y<z", "plain", "north", "south", "east", "west"]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def random_text(rng, low, high):
    n = rng.randint(low, high)
    chars = []
    for _ in range(n):
        r = rng.random()
        if r < 0.70:
            chars.append(rng.choice(ASCII))
        elif r < 0.94:
            chars.append(rng.choice(NON_ASCII))
        else:
            chars.append(rng.choice(MARKUP))
    return "".join(chars)


def response(value_xml):
    # The layout most servers write: one element per line, no indentation.
    return ("<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n"
            + value_xml + "</param>\n</params>\n</methodResponse>\n")


def struct_xml(rng, i):
    name = random_text(rng, 8, 24)
    score = rng.uniform(-1000.0, 100000.0)
    active = rng.random() < 0.5
    tags = [rng.choice(TAG_WORDS) for _ in range(3)]
    parts = ["<value><struct>\n",
             "<member>\n<name>id</name>\n<value><int>%d</int></value>\n</member>\n" % i,
             "<member>\n<name>name</name>\n<value><string>%s</string></value>\n</member>\n"
             % escape(name),
             "<member>\n<name>score</name>\n<value><double>%.6f</double></value>\n</member>\n"
             % score,
             "<member>\n<name>active</name>\n<value><boolean>%d</boolean></value>\n</member>\n"
             % (1 if active else 0),
             "<member>\n<name>tags</name>\n<value><array><data>\n"]
    for t in tags:
        parts.append("<value><string>%s</string></value>\n" % escape(t))
    parts.append("</data></array></value>\n</member>\n</struct></value>\n")
    return "".join(parts)


def structs_doc(count, seed):
    rng = random.Random(seed)
    items = [struct_xml(rng, i) for i in range(count)]
    return response("<value><array><data>\n" + "".join(items) + "</data></array></value>\n")


def strings_doc(count, seed):
    rng = random.Random(seed)
    items = ["<value><string>%s</string></value>\n" % escape(random_text(rng, 8, 40))
             for _ in range(count)]
    return response("<value><array><data>\n" + "".join(items) + "</data></array></value>\n")


def blob_doc(size, seed):
    rng = random.Random(seed)
    data = rng.randbytes(size)
    return response("<value><base64>%s</base64></value>\n"
                    % base64.b64encode(data).decode("ascii"))


def small_doc():
    return response("<value><int>5</int></value>\n")


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    growth = "--growth" in argv
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)

    docs = {
        "structs": structs_doc(10000, SEED),
        "blob": blob_doc(4 * 1024 * 1024, SEED + 1),
        "strings": strings_doc(100000, SEED + 2),
        "small": small_doc(),
    }
    if growth:
        # Struct count per size from the 5 MB payload's bytes per struct.
        per_struct = len(docs["structs"].encode("utf-8")) / 10000.0
        for mb in (1, 10, 100):
            docs["structs_%dmb" % mb] = structs_doc(int(mb * 1000000 / per_struct), SEED)

    manifest = {}
    for name, text in docs.items():
        data = text.encode("utf-8")
        path = os.path.join(out, name + ".xml")
        # Rewrite only when the bytes changed, so repeated runs keep the files' times.
        old = None
        if os.path.exists(path) and os.path.getsize(path) == len(data):
            with open(path, "rb") as f:
                old = f.read()
        if old != data:
            with open(path, "wb") as f:
                f.write(data)
        manifest[name] = {"file": name + ".xml", "bytes": len(data)}
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")
    for name in manifest:
        print("%-14s %12d bytes" % (name, manifest[name]["bytes"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
