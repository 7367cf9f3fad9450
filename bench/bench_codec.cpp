// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Tolvex's codec on the benchmark payloads, with the floors it is measured against:
// decode (response bytes to the list of values, the query's whole decode path),
// encode (those values to a request document; encode/checked: the check a query makes
// on them before sending), QDomDocument::setContent alone, the
// tree the decoder walks (setResponseContent), a QXmlStreamReader token pass, memcpy.
//
//   bench_codec --payloads=DIR [Google Benchmark flags]
//
// Throughput is counted in bytes of the payload's response document for every case,
// encode included, so that figures of one payload compare as times do.
#include "gbench.h"
#include "payloads.h"

#include <query_p.h>
#include <responsefeed_p.h>
#include <streamdecoder_p.h>

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomDocument>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>

using Tolvex::QueryPrivate;
using Tolvex::Result;

namespace {

std::map<std::string, QByteArray> g_payloads;

const QByteArray &payload(const std::string &name) { return g_payloads.at(name); }


// The payload's values, checked once outside the timed part; false (and the
// benchmark marked as failed) when the payload is not a message with values, so
// that nothing is timed on input that did not load.
bool decodedPayload(benchmark::State &state, const QByteArray &doc, QList<QVariant> *values)
{
    const Result check = QueryPrivate::decodeResponse(doc);
    if (!check.success() || check.data().isEmpty()) {
        state.SkipWithError("the payload does not decode to a message with values");
        return false;
    }
    *values = check.data();
    return true;
}

void decodeTolvex(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    QList<QVariant> values;
    if (!decodedPayload(state, doc, &values))
        return;
    for (auto _ : state) {
        Result result = QueryPrivate::decodeResponse(doc);
        benchmark::DoNotOptimize(result);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

// Each decoder on its own, for what the separate paths buy: the scanner for the usual
// shape, the streaming decoder that takes every other body, and the tree path behind
// the exported DOM operations.
void decodeScanner(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        Tolvex::StreamResult result;
        if (!Tolvex::scanResponse(doc, &result)) {
            state.SkipWithError("the scanner declines the payload");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

// The way a call decodes: the body fed in the transport's pieces as they arrive.
void decodeFed(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    constexpr int piece = 16 * 1024;
    QVector<QByteArray> pieces;
    for (int at = 0; at < doc.size(); at += piece)
        pieces.append(doc.mid(at, piece));
    for (auto _ : state) {
        Tolvex::ResponseFeed feed;
        for (const QByteArray &p : qAsConst(pieces))
            feed.feed(p);
        // A body of one piece is decoded whole, as a call does.
        Tolvex::StreamResult streamed;
        if (feed.finish(&streamed)) {
            benchmark::DoNotOptimize(streamed);
            continue;
        }
        QByteArray whole = feed.takeBody();
        const Result result = QueryPrivate::decodeOwnedResponse(&whole);
        if (!result.success()) {
            state.SkipWithError("the payload does not decode to a message");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void decodeStream(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        Tolvex::StreamResult result;
        int kind = 1;
        if (!Tolvex::streamDecodeResponse(doc, Tolvex::StreamOptions(), &result, &kind) || kind != 0) {
            state.SkipWithError("the streaming decoder refuses the payload");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void decodeTree(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        QDomDocument document;
        if (!QueryPrivate::setResponseContent(&document, doc) || !QueryPrivate::isMessageResponse(document)) {
            state.SkipWithError("the payload is no message");
            return;
        }
        Result result = QueryPrivate::parseMessageResponse(document);
        benchmark::DoNotOptimize(result);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void encodeTolvex(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    QList<QVariant> params;
    if (!decodedPayload(state, doc, &params))
        return;
    const QString method = QStringLiteral("bench.echo");
    const QByteArray once = QueryPrivate::markupCall(method, params);
    if (once.isEmpty()) {
        state.SkipWithError("markupCall wrote nothing");
        return;
    }
    state.counters["out_bytes"] = static_cast<double>(once.size());
    for (auto _ : state) {
        QByteArray request = QueryPrivate::markupCall(method, params);
        benchmark::DoNotOptimize(request.data());
    }
    bench::setThroughput(state, size_t(doc.size()));
}

// The checking a query adds before it sends (encodingProblem writes each argument as
// the query's own encoding does, checking as it goes).
void encodeChecked(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    const QList<QVariant> params = QueryPrivate::decodeResponse(doc).data();
    for (auto _ : state) {
        for (const QVariant &param : params) {
            QString problem = QueryPrivate::encodingProblem(param);
            benchmark::DoNotOptimize(problem);
        }
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void domSetContent(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        QDomDocument document;
        if (!document.setContent(doc)) {
            state.SkipWithError("setContent failed");
            return;
        }
        benchmark::DoNotOptimize(document);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void responseTree(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        QDomDocument document;
        if (!QueryPrivate::setResponseContent(&document, doc)) {
            state.SkipWithError("setResponseContent failed");
            return;
        }
        benchmark::DoNotOptimize(document);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void streamTokens(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    for (auto _ : state) {
        QXmlStreamReader reader(doc);
        reader.setNamespaceProcessing(false);
        qint64 tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        if (reader.hasError()) {
            state.SkipWithError("QXmlStreamReader reported an error");
            return;
        }
        benchmark::DoNotOptimize(tokens);
    }
    bench::setThroughput(state, size_t(doc.size()));
}

void copyBytes(benchmark::State &state, const std::string &name)
{
    const QByteArray &doc = payload(name);
    std::string target(static_cast<size_t>(doc.size()), '\0');
    for (auto _ : state) {
        std::memcpy(&target[0], doc.constData(), static_cast<size_t>(doc.size()));
        benchmark::ClobberMemory();
    }
    bench::setThroughput(state, size_t(doc.size()));
}

// A response whose one value carries about `bytes` of attributes, perElement to an
// element (0: all on the one element), in an array of such values.
QByteArray attributeFlood(qsizetype bytes, int perElement)
{
    QByteArray values;
    values.reserve(int(bytes + bytes / 4));
    int onElement = 0;
    values += "<value";
    while (values.size() < bytes) {
        if (perElement > 0 && onElement == perElement) {
            values += "><int>1</int></value><value";
            onElement = 0;
        }
        values += " a" + QByteArray::number(onElement++) + "=\"\"";
    }
    values += "><int>1</int></value>";
    return "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param><value><array><data>" + values
           + "</data></array></value></param></params></methodResponse>\r\n";
}

// Time against size of an attribute flood: refused (one element) or decoded (spread at
// the bound). Either way it must grow linearly.
void decodeAttributes(benchmark::State &state, int perElement)
{
    const QByteArray doc = attributeFlood(qsizetype(state.range(0)) << 20, perElement);
    // Timing the wrong outcome would measure something else: a flood on one element
    // must be refused, one spread at the bound must decode.
    const bool refused = !QueryPrivate::decodeResponse(doc).success();
    if (refused != (perElement == 0)) {
        state.SkipWithError(refused ? "the spread flood was refused" : "the flood on one element was decoded");
        return;
    }
    for (auto _ : state) {
        Result result = QueryPrivate::decodeResponse(doc);
        benchmark::DoNotOptimize(result);
    }
    state.counters["refused"] = refused ? 1 : 0;
    bench::setThroughput(state, size_t(doc.size()));
}

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = bench::takePayloadDir(&argc, argv);
    for (const std::string &name : bench::payloadNames()) {
        std::string bytes;
        if (!bench::readFile(dir + "/" + name + ".xml", &bytes))
            return 1;
        g_payloads[name] = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
    }

    const std::vector<std::pair<std::string, void (*)(benchmark::State &, const std::string &)>> cases{
        {"decode/tolvex", decodeTolvex},
        {"encode/tolvex", encodeTolvex},
        {"encode/checked", encodeChecked},
        {"path/scanner", decodeScanner},
        {"path/feed", decodeFed},
        {"path/stream", decodeStream},
        {"path/tree", decodeTree},
        {"floor/dom_setcontent", domSetContent},
        {"floor/tolvex_tree", responseTree},
        {"floor/stream_tokens", streamTokens},
        {"floor/memcpy", copyBytes},
    };
    for (const auto &c : cases) {
        for (const std::string &name : bench::payloadNames()) {
            const auto fn = c.second;
            benchmark::RegisterBenchmark((c.first + "/" + name).c_str(),
                                         [fn, name](benchmark::State &state) { fn(state, name); })
                ->Unit(benchmark::kMicrosecond);
        }
    }

    // Attribute floods from 1 to 8 MiB: on one element, and spread 64 to an element.
    for (const auto &flood : {std::make_pair(std::string("one_element"), 0), std::make_pair(std::string("spread"), 64)}) {
        const int perElement = flood.second;
        benchmark::RegisterBenchmark(("attributes/" + flood.first).c_str(),
                                     [perElement](benchmark::State &state) { decodeAttributes(state, perElement); })
            ->RangeMultiplier(2)
            ->Range(1, 8)
            ->Unit(benchmark::kMillisecond);
    }

    return bench::runRegistered(argc, argv);
}
