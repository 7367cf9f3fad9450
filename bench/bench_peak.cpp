// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// One decode of one payload in a fresh process: its time and the peak resident
// memory it adds on top of the document bytes already in memory.
//
//   bench_peak MODE FILE [RUNS]
//
// MODE: tolvex (QueryPrivate::decodeResponse), dom (QDomDocument::setContent alone),
// xmlrpc-c (xmlrpc_parse_response2, when built with it). The peak is taken over the
// first run; the time is the median of RUNS runs (default 1). Prints one JSON line.
#include "payloads.h"
#include "peakmem.h"

#include <query_p.h>

#include <QtCore/QByteArray>
#include <QtXml/QDomDocument>

#ifdef TOLVEX_BENCH_HAVE_XMLRPC_C
#include <xmlrpc-c/base.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

// Decodes once; the decoded values are released before returning, after the peak
// has been read, so *peakKiB covers the result too.
using Decoder = std::function<bool(const QByteArray &, long *peakKiB)>;

bool decodeTolvex(const QByteArray &doc, long *peakKiB)
{
    const Tolvex::Result result = Tolvex::QueryPrivate::decodeResponse(doc);
    *peakKiB = bench_status_kib("VmHWM");
    return result.success() && !result.data().isEmpty();
}

bool decodeDom(const QByteArray &doc, long *peakKiB)
{
    QDomDocument document;
    const bool ok = document.setContent(doc);
    *peakKiB = bench_status_kib("VmHWM");
    return ok;
}

#ifdef TOLVEX_BENCH_HAVE_XMLRPC_C
bool decodeXmlrpcC(const QByteArray &doc, long *peakKiB)
{
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_value *result = nullptr;
    int faultCode = 0;
    const char *faultString = nullptr;
    xmlrpc_parse_response2(&env, doc.constData(), static_cast<size_t>(doc.size()), &result, &faultCode,
                           &faultString);
    *peakKiB = bench_status_kib("VmHWM");
    const bool ok = !env.fault_occurred && !faultString && result;
    if (env.fault_occurred)
        std::fprintf(stderr, "xmlrpc-c: %s\n", env.fault_string);
    if (result)
        xmlrpc_DECREF(result);
    if (faultString)
        std::free(const_cast<char *>(faultString)); // plain malloc storage
    xmlrpc_env_clean(&env);
    return ok;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_peak tolvex|dom|xmlrpc-c FILE [RUNS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

    Decoder decode;
    if (mode == "tolvex")
        decode = decodeTolvex;
    else if (mode == "dom")
        decode = decodeDom;
#ifdef TOLVEX_BENCH_HAVE_XMLRPC_C
    else if (mode == "xmlrpc-c") {
        xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, static_cast<size_t>(1) << 30);
        decode = decodeXmlrpcC;
    }
#endif
    else {
        std::fprintf(stderr, "bench_peak: unknown mode %s\n", mode.c_str());
        return 2;
    }

    std::string bytes;
    if (!bench::readFile(argv[2], &bytes))
        return 1;
    const QByteArray doc(bytes.data(), static_cast<int>(bytes.size()));
    bytes = std::string(); // only the QByteArray stays resident

    const bool reset = bench_reset_peak() != 0;
    const long base = reset ? bench_status_kib("VmRSS") : bench_status_kib("VmHWM");
    std::vector<double> seconds;
    long peak = -1;
    for (int i = 0; i < runs; ++i) {
        long runPeak = -1;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = decode(doc, &runPeak);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            std::fprintf(stderr, "bench_peak: %s did not decode %s\n", mode.c_str(), argv[2]);
            return 1;
        }
        if (i == 0)
            peak = runPeak;
        seconds.push_back(took.count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("{\"mode\": \"%s\", \"bytes\": %lld, \"runs\": %d, \"seconds\": %.6f, "
                "\"base_kib\": %ld, \"peak_kib\": %ld, \"peak_delta_kib\": %ld, \"peak_reset\": %s}\n",
                mode.c_str(), static_cast<long long>(doc.size()), runs, median, base, peak, peak - base,
                reset ? "true" : "false");
    return 0;
}
