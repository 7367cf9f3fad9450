// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// What the Google Benchmark harnesses share: the throughput counters and the run.
#ifndef TOLVEX_BENCH_GBENCH_H
#define TOLVEX_BENCH_GBENCH_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// MB/s counts the bytes of the payload's response document, for decode and encode alike.
inline void setThroughput(benchmark::State &state, std::size_t docBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(docBytes));
    state.counters["doc_bytes"] = static_cast<double>(docBytes);
}

// Runs what was registered; non-zero on unknown arguments or when nothing ran (a
// filter that matches nothing). A benchmark that failed says so in its own report
// (error_occurred), which bench/run.py reads.
inline int runRegistered(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ran > 0 ? 0 : 1;
}

} // namespace bench

#endif
