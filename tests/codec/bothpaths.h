// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The query's decoding (the streaming decoder) against the tree path it must match:
// setResponseContent, the classification and the parse operations.
#ifndef TOLVEX_TESTS_BOTHPATHS_H
#define TOLVEX_TESTS_BOTHPATHS_H

#include "query_p.h"
#include "responsefeed_p.h"
#include "streamdecoder_p.h"

#include <TolvexClient/tolvexclient_log.h>

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <cstring>

namespace BothPaths {

// Messages of the library's category, collected while a Capture lives.
struct Capture
{
    Capture() { previous() = qInstallMessageHandler(&Capture::handle); texts().clear(); }
    ~Capture() { qInstallMessageHandler(previous()); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    static QStringList take()
    {
        const QStringList t = texts();
        texts().clear();
        return t;
    }
    static QStringList &texts()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && qstrcmp(context.category, TOLVEXCLIENT_LOG().categoryName()) == 0)
            texts().append(QString::number(int(type)) + QLatin1Char(' ') + text);
        else if (previous())
            previous()(type, context, text);
    }
};

struct Outcome
{
    bool wellFormed = false;
    bool success = false;
    int errorCode = 0;
    QString errorString;
    QList<QVariant> data;
    QStringList warnings;
};

inline QString invalidMarkupText(const QString &message, int line, int column)
{
    // In one pass: the reader's message may hold a "%0" of its own (an encoding name).
    return QStringLiteral("Received invalid XML markup: %1 at %2:%3")
        .arg(message, QString::number(line), QString::number(column));
}

using Tolvex::Extensions;

// What the tree path makes of the body.
inline Outcome treePath(const QByteArray &body, Extensions extensions = Extensions::Off)
{
    using Tolvex::QueryPrivate;
    Outcome o;
    Capture capture;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    o.wellFormed = QueryPrivate::setResponseContent(&document, body, &message, &line, &column);
    Tolvex::Result result;
    if (!o.wellFormed) {
        o.errorCode = -1;
        o.errorString = invalidMarkupText(message, line, column);
    } else if (QueryPrivate::isMessageResponse(document)) {
        result = QueryPrivate::parseMessageResponse(document, extensions);
        o.success = result.success();
        o.errorCode = result.errorCode();
        o.errorString = result.errorString();
        o.data = result.data();
    } else if (QueryPrivate::isFaultResponse(document)) {
        result = QueryPrivate::parseFaultResponse(document, extensions);
        o.success = result.success();
        o.errorCode = result.errorCode();
        o.errorString = result.errorString();
        o.data = result.data();
    } else {
        o.errorCode = 1;
        o.errorString = QStringLiteral("Unknown type of XML markup received");
    }
    o.warnings = Capture::take();
    return o;
}

inline void take(const Tolvex::Result &result, Outcome *o)
{
    o->success = result.success();
    o->errorCode = result.errorCode();
    o->errorString = result.errorString();
    o->data = result.data();
}

inline void take(const Tolvex::StreamResult &result, Outcome *o)
{
    o->wellFormed = true;
    o->success = result.success;
    o->errorCode = result.errorCode;
    o->errorString = result.errorString;
    o->data = result.data;
}

// What the query's own decoding makes of it.
inline Outcome queryPath(const QByteArray &body, Extensions extensions = Extensions::Off)
{
    Outcome o;
    Capture capture;
    take(Tolvex::QueryPrivate::decodeResponse(body, &o.wellFormed, extensions), &o);
    o.warnings = Capture::take();
    return o;
}

// The query's decoding of a body it gives up (a copy here), which may decode a long
// base64 parameter into the body's own memory. *tookOver: the body was emptied.
inline Outcome ownedPath(const QByteArray &body, bool *tookOver = nullptr, Extensions extensions = Extensions::Off)
{
    Outcome o;
    Capture capture;
    QByteArray copy(body.constData(), body.size());
    take(Tolvex::QueryPrivate::decodeOwnedResponse(&copy, extensions), &o);
    if (tookOver)
        *tookOver = copy.isEmpty() && !body.isEmpty();
    o.warnings = Capture::take();
    return o;
}

// The streaming decoder alone, with small chunks and base64 text taken from the body
// from `elide` bytes on, so that short documents meet chunk borders and elided runs.
// A refused body carries only wellFormed false and the warnings.
inline Outcome streamPath(const QByteArray &body, int chunkSize, int elide, Extensions extensions = Extensions::Off)
{
    Outcome o;
    Capture capture;
    Tolvex::StreamOptions options;
    options.chunkSize = chunkSize;
    options.elideMinimum = elide;
    options.extensions = extensions;
    Tolvex::StreamResult result;
    int kind = -1;
    o.wellFormed = Tolvex::streamDecodeResponse(body, options, &result, &kind);
    if (o.wellFormed && kind == 1) {
        o.errorCode = 1;
        o.errorString = QStringLiteral("Unknown type of XML markup received");
    } else if (o.wellFormed) {
        o.success = result.success;
        o.errorCode = result.errorCode;
        o.errorString = result.errorString;
        o.data = result.data;
    }
    o.warnings = Capture::take();
    return o;
}

// The scanner on a body it may take over, with base64 text of `longText` bytes or more
// decoded into the body's memory. accepted as for scanPath.
inline Outcome scanInPlacePath(const QByteArray &body, int longText, bool *accepted,
                               Extensions extensions = Extensions::Off)
{
    Outcome o;
    Capture capture;
    QByteArray copy(body.constData(), body.size());
    Tolvex::StreamResult result;
    *accepted = Tolvex::scanResponseInPlace(&copy, &result, longText, extensions);
    if (*accepted)
        take(result, &o);
    else if (copy != body)
        o.errorString = QStringLiteral("declined, and the body changed");
    o.warnings = Capture::take();
    return o;
}

// The scanner for the common shape alone. accepted is false when it declines the body,
// which it must do before writing anything.
inline Outcome scanPath(const QByteArray &body, bool *accepted, Extensions extensions = Extensions::Off)
{
    Outcome o;
    Capture capture;
    Tolvex::StreamResult result;
    *accepted = Tolvex::scanResponse(body, &result, extensions);
    if (*accepted)
        take(result, &o);
    o.warnings = Capture::take();
    return o;
}

inline QString show(const QVariant &v)
{
    QString text;
    QDebug(&text) << v;
    return text;
}

// Same type, same value, same null-ness, all the way down; doubles bit for bit and
// date-times with their time spec and offset.
inline QString difference(const QVariant &a, const QVariant &b, const QString &at)
{
    const QString here = at.isEmpty() ? QStringLiteral("value") : at;
    if (a.userType() != b.userType() || a.isValid() != b.isValid() || a.isNull() != b.isNull())
        return here + QStringLiteral(": ") + show(a) + QStringLiteral(" vs ") + show(b);
    switch (a.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return here + QStringLiteral(": %1 vs %2 elements").arg(la.size()).arg(lb.size());
        for (int i = 0; i < la.size(); ++i) {
            const QString d = difference(la.at(i), lb.at(i), here + QStringLiteral("[%1]").arg(i));
            if (!d.isEmpty())
                return d;
        }
        return QString();
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        if (ma.size() != mb.size())
            return here + QStringLiteral(": %1 vs %2 members").arg(ma.size()).arg(mb.size());
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || ia.key().isNull() != ib.key().isNull())
                return here + QStringLiteral(": key \"%1\" vs \"%2\"").arg(ia.key(), ib.key());
            const QString d = difference(ia.value(), ib.value(), here + QLatin1Char('.') + ia.key());
            if (!d.isEmpty())
                return d;
        }
        return QString();
    }
    case QMetaType::QString: {
        const QString sa = a.toString();
        const QString sb = b.toString();
        if (sa != sb || sa.isNull() != sb.isNull())
            return here + QStringLiteral(": string ") + show(a) + QStringLiteral(" vs ") + show(b);
        return QString();
    }
    case QMetaType::QByteArray: {
        const QByteArray ba = a.toByteArray();
        const QByteArray bb = b.toByteArray();
        if (ba != bb || ba.isNull() != bb.isNull())
            return here + QStringLiteral(": bytes ") + show(a) + QStringLiteral(" vs ") + show(b);
        return QString();
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return here + QStringLiteral(": double ") + show(a) + QStringLiteral(" vs ") + show(b);
        return QString();
    }
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        const bool same = x.isValid() == y.isValid()
                          && (!x.isValid()
                              || (x == y && x.timeSpec() == y.timeSpec() && x.offsetFromUtc() == y.offsetFromUtc()));
        if (!same)
            return here + QStringLiteral(": date-time ") + show(a) + QStringLiteral(" vs ") + show(b);
        return QString();
    }
    case QMetaType::UnknownType:
        return QString();
    default:
        if (a != b)
            return here + QStringLiteral(": ") + show(a) + QStringLiteral(" vs ") + show(b);
        return QString();
    }
}

// Empty when both outcomes are the same. Without the error text for a refused body
// when `full` is false (the streaming decoder alone has none).
inline QString difference(const Outcome &a, const Outcome &b, bool full = true)
{
    if (a.wellFormed != b.wellFormed)
        return QStringLiteral("well-formed %1 vs %2").arg(a.wellFormed).arg(b.wellFormed);
    if (a.warnings != b.warnings)
        return QStringLiteral("warnings (%1) vs (%2)")
            .arg(a.warnings.join(QStringLiteral(" | ")), b.warnings.join(QStringLiteral(" | ")));
    if (!a.wellFormed && !full)
        return QString();
    if (a.success != b.success)
        return QStringLiteral("success %1 vs %2").arg(a.success).arg(b.success);
    if (a.errorCode != b.errorCode)
        return QStringLiteral("error code %1 vs %2").arg(a.errorCode).arg(b.errorCode);
    if (a.errorString != b.errorString || a.errorString.isNull() != b.errorString.isNull())
        return QStringLiteral("error string \"%1\" vs \"%2\"").arg(a.errorString, b.errorString);
    return difference(QVariant(a.data), QVariant(b.data), QString());
}

// The body fed in pieces, as a call collects it: pieces of 1 to maxPiece bytes, their
// sizes drawn from seed. Decoded on the way, or whole at the end where the feed gives
// the body up. A second feed of the same pieces must give back the body byte for byte;
// *rebuilt says otherwise.
inline Outcome feedPath(const QByteArray &body, int maxPiece, quint32 seed, bool *rebuilt,
                        Extensions extensions = Extensions::Off)
{
    const auto feedAll = [&](Tolvex::ResponseFeed *feed) {
        quint32 state = seed | 1u;
        for (int at = 0; at < body.size();) {
            state = state * 1664525u + 1013904223u;
            const int size = qMin(body.size() - at, 1 + int((state >> 8) % quint32(qMax(1, maxPiece))));
            // A copy of its own, as the transport hands each piece over.
            feed->feed(QByteArray(body.constData() + at, size));
            at += size;
        }
    };
    Outcome o;
    Capture capture;
    {
        Tolvex::ResponseFeed feed(extensions);
        feedAll(&feed);
        Tolvex::StreamResult result;
        if (feed.finish(&result)) {
            take(result, &o);
        } else {
            QByteArray whole = feed.takeBody();
            take(Tolvex::QueryPrivate::decodeOwnedResponse(&whole, extensions), &o);
        }
    }
    o.warnings = Capture::take();
    Tolvex::ResponseFeed again(extensions);
    feedAll(&again);
    const QByteArray back = again.takeBody();
    *rebuilt = back == body;
    return o;
}

// Whether the feed decodes the body on the way when it comes in pieces of pieceSize.
inline bool feedStreams(const QByteArray &body, int pieceSize, Extensions extensions = Extensions::Off)
{
    Tolvex::ResponseFeed feed(extensions);
    for (int at = 0; at < body.size(); at += pieceSize)
        feed.feed(body.mid(at, pieceSize));
    Tolvex::StreamResult result;
    return feed.finish(&result);
}

// The query's decoding and the streaming decoder with a few chunk sizes, each against
// the tree path. Empty when all agree, else what differs first.
inline QString compareBothPaths(const QByteArray &body, Extensions extensions = Extensions::Off)
{
    const Outcome tree = treePath(body, extensions);
    QString d = difference(tree, queryPath(body, extensions));
    if (!d.isEmpty())
        return QStringLiteral("query path: ") + d;
    Outcome owned = ownedPath(body, nullptr, extensions);
    owned.wellFormed = tree.wellFormed; // not reported on that way
    d = difference(tree, owned);
    if (!d.isEmpty())
        return QStringLiteral("owned body: ") + d;
    bool accepted = false;
    const Outcome scanned = scanPath(body, &accepted, extensions);
    if (accepted) {
        d = difference(tree, scanned);
        if (!d.isEmpty())
            return QStringLiteral("scanner: ") + d;
    } else if (!scanned.warnings.isEmpty()) {
        return QStringLiteral("scanner wrote warnings for a body it declined");
    }
    const Outcome inPlace = scanInPlacePath(body, 4, &accepted, extensions);
    if (accepted) {
        d = difference(tree, inPlace);
        if (!d.isEmpty())
            return QStringLiteral("scanner in place: ") + d;
    } else if (!inPlace.errorString.isEmpty() || !inPlace.warnings.isEmpty()) {
        return QStringLiteral("scanner in place declined: ") + inPlace.errorString + inPlace.warnings.join(QLatin1Char(' '));
    }
    for (const int chunk : {4, 5, 7, 16, 61}) {
        d = difference(tree, streamPath(body, chunk, 1, extensions), false);
        if (!d.isEmpty())
            return QStringLiteral("stream path, chunks of %1: ").arg(chunk) + d;
    }
    for (const int piece : {1, 3, 64, qMax(1, int(body.size()))}) {
        bool rebuilt = false;
        Outcome fed = feedPath(body, piece, quint32(body.size()) * 2654435761u + quint32(piece), &rebuilt, extensions);
        fed.wellFormed = tree.wellFormed; // not reported on that way
        d = difference(tree, fed);
        if (!d.isEmpty())
            return QStringLiteral("fed in pieces of up to %1 bytes: ").arg(piece) + d;
        if (!rebuilt)
            return QStringLiteral("fed in pieces of up to %1 bytes: the body did not come back as it came").arg(piece);
    }
    return QString();
}

} // namespace BothPaths

#define COMPARE_BOTH_PATHS(body)                                                                                 \
    do {                                                                                                         \
        const QString difference_ = BothPaths::compareBothPaths(body);                                           \
        if (!difference_.isEmpty())                                                                              \
            QFAIL(qPrintable(difference_));                                                                      \
    } while (false)

#endif
