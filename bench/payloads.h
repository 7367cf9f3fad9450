// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Benchmark payloads: the response documents that make_payloads.py writes.
#ifndef TOLVEX_BENCH_PAYLOADS_H
#define TOLVEX_BENCH_PAYLOADS_H

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The four payloads every harness measures, in the order of the table.
inline const std::vector<std::string> &payloadNames()
{
    static const std::vector<std::string> names{"structs", "blob", "strings", "small"};
    return names;
}

// Reads a whole payload file; false (and a message on stderr) when it cannot or when
// the file is empty, since no payload is, and a benchmark of nothing measures nothing.
inline bool readFile(const std::string &path, std::string *out)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    out->clear();
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
    else if (out->empty())
        std::fprintf(stderr, "%s is empty\n", path.c_str());
    return ok && !out->empty();
}

// Takes "--payloads=DIR" out of argv (Google Benchmark rejects unknown flags).
inline std::string takePayloadDir(int *argc, char **argv)
{
    std::string dir = "payloads";
    int w = 1;
    for (int r = 1; r < *argc; ++r) {
        const std::string arg = argv[r];
        if (arg.rfind("--payloads=", 0) == 0)
            dir = arg.substr(11);
        else
            argv[w++] = argv[r];
    }
    *argc = w;
    return dir;
}

} // namespace bench

#endif
