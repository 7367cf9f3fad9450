// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// xmlrpc-c's codec on the same payload bytes, in the same harness as bench_codec:
// decode with xmlrpc_parse_response2, encode with xmlrpc_serialize_call.
//
//   bench_xmlrpc_c --payloads=DIR [Google Benchmark flags]
//
// Its 512 KiB document limit is raised so that the large payloads are accepted.
// Throughput is counted in bytes of the payload's response document, as in bench_codec.
#include "gbench.h"
#include "payloads.h"

#include <xmlrpc-c/base.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace {

std::map<std::string, std::string> g_payloads;

// Parses a response; null (with the reason in *error) on failure or a fault.
xmlrpc_value *parse(const std::string &doc, std::string *error)
{
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_value *result = nullptr;
    int faultCode = 0;
    const char *faultString = nullptr;
    xmlrpc_parse_response2(&env, doc.data(), doc.size(), &result, &faultCode, &faultString);
    if (env.fault_occurred) {
        *error = env.fault_string;
        result = nullptr;
    } else if (faultString) {
        *error = std::string("fault: ") + faultString;
        std::free(const_cast<char *>(faultString)); // plain malloc storage
        result = nullptr;
    }
    xmlrpc_env_clean(&env);
    return result;
}


void decode(benchmark::State &state, const std::string &name)
{
    const std::string &doc = g_payloads.at(name);
    std::string error;
    xmlrpc_value *check = parse(doc, &error);
    if (!check) {
        state.SkipWithError(error.c_str());
        return;
    }
    xmlrpc_DECREF(check);
    for (auto _ : state) {
        xmlrpc_env env;
        xmlrpc_env_init(&env);
        xmlrpc_value *result = nullptr;
        int faultCode = 0;
        const char *faultString = nullptr;
        xmlrpc_parse_response2(&env, doc.data(), doc.size(), &result, &faultCode, &faultString);
        benchmark::DoNotOptimize(result);
        if (result)
            xmlrpc_DECREF(result);
        xmlrpc_env_clean(&env);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void encode(benchmark::State &state, const std::string &name)
{
    const std::string &doc = g_payloads.at(name);
    std::string error;
    xmlrpc_value *value = parse(doc, &error);
    if (!value) {
        state.SkipWithError(error.c_str());
        return;
    }
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    // The parameters of the call: the response's one value, as the other peers send it.
    xmlrpc_value *params = xmlrpc_array_new(&env);
    xmlrpc_array_append_item(&env, params, value);
    xmlrpc_DECREF(value);
    size_t outBytes = 0;
    for (auto _ : state) {
        xmlrpc_mem_block *out = XMLRPC_MEMBLOCK_NEW(char, &env, 0);
        xmlrpc_serialize_call(&env, out, "bench.echo", params);
        outBytes = XMLRPC_MEMBLOCK_SIZE(char, out);
        benchmark::DoNotOptimize(XMLRPC_MEMBLOCK_CONTENTS(char, out));
        XMLRPC_MEMBLOCK_FREE(char, out);
    }
    const bool failed = env.fault_occurred;
    xmlrpc_DECREF(params);
    xmlrpc_env_clean(&env);
    if (failed) {
        state.SkipWithError("xmlrpc_serialize_call failed");
        return;
    }
    state.counters["out_bytes"] = static_cast<double>(outBytes);
    bench::setThroughput(state, size_t(doc.size()));
}

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = bench::takePayloadDir(&argc, argv);
    for (const std::string &name : bench::payloadNames()) {
        if (!bench::readFile(dir + "/" + name + ".xml", &g_payloads[name]))
            return 1;
    }
    xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, static_cast<size_t>(1) << 30);

    for (const std::string &name : bench::payloadNames()) {
        benchmark::RegisterBenchmark(("decode/xmlrpc-c/" + name).c_str(),
                                     [name](benchmark::State &state) { decode(state, name); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("encode/xmlrpc-c/" + name).c_str(),
                                     [name](benchmark::State &state) { encode(state, name); })
            ->Unit(benchmark::kMicrosecond);
    }

    return bench::runRegistered(argc, argv);
}
