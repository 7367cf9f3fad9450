// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Variants built from the fuzzer's bytes, nested lists and maps included, through
// markupCall. The request must be well-formed XML whenever its text can be written
// in XML at all, and every parameter must read back through the response decoder.
#include "fuzzsupport.h"

#include "query_p.h"

#include <QtCore/QDebug>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using Tolvex::QueryPrivate;
using Tolvex::Result;

namespace {

class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    template<typename T>
    T number()
    {
        T value{};
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char &c : raw)
            c = byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
    // Text as UTF-16 code units, so lone surrogates and control characters occur too.
    QString text()
    {
        const int length = byte() % 48;
        QString s;
        for (int i = 0; i < length && !atEnd(); ++i) {
            const uint8_t kind = byte();
            if (kind < 160)
                s.append(QChar(ushort(kind < 32 ? 'a' + kind % 26 : kind))); // mostly plain text
            else
                s.append(QChar(number<ushort>()));
        }
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Characters XML 1.0 cannot carry at all, not even as a character reference.
bool xmlCanCarry(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    // fromUtf8(const QByteArray &) would stop at the first NUL.
    const QVector<uint> codePoints = QString::fromUtf8(utf8.constData(), utf8.size()).toUcs4();
    for (const uint c : codePoints) {
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

struct Built
{
    bool representable = true; // every text is legal in XML
};

QVariant buildValue(Bytes &in, int depth, Built &built)
{
    const uint8_t kind = in.byte() % (depth < 300 ? 12 : 8);
    switch (kind) {
    case 0:
        return QVariant(in.number<int>());
    case 1:
        return QVariant(bool(in.byte() & 1));
    case 2:
        return QVariant(in.number<double>());
    case 3: {
        const QString s = in.text();
        built.representable = built.representable && xmlCanCarry(s);
        return QVariant(s);
    }
    case 4: {
        const int length = in.byte();
        QByteArray bytes;
        for (int i = 0; i < length && !in.atEnd(); ++i)
            bytes.append(char(in.byte()));
        return QVariant(bytes);
    }
    case 5: {
        // Years 1 to 9999: the range ISO 8601 text can carry.
        const qint64 seconds = 86400 + qint64(in.number<quint32>()) * 78 % (qint64(9997) * 365 * 86400);
        const QDateTime base(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        const int offset = (in.byte() % 2) ? (int(in.byte()) - 128) * 900 % 50400 : 0;
        QDateTime when = base.addSecs(seconds);
        if (offset != 0)
            when = when.toOffsetFromUtc(offset);
        return QVariant(when);
    }
    case 6: {
        // A type without an encoding: rendered as nothing, with a warning.
        return QVariant(QUrl(QStringLiteral("http://example.invalid/")));
    }
    case 7: {
        QStringList list;
        const int count = in.byte() % 8;
        for (int i = 0; i < count && !in.atEnd(); ++i) {
            list.append(in.text());
            built.representable = built.representable && xmlCanCarry(list.constLast());
        }
        return QVariant(list);
    }
    case 8:
    case 9: {
        QVariantList list;
        const int count = in.byte() % 6;
        for (int i = 0; i < count && !in.atEnd(); ++i)
            list.append(buildValue(in, depth + 1, built));
        if (count == 1 && in.atEnd())
            list.append(QVariant(0));
        return QVariant(list);
    }
    default: {
        QVariantMap map;
        const int count = in.byte() % 6;
        for (int i = 0; i < count && !in.atEnd(); ++i) {
            const QString key = in.text();
            built.representable = built.representable && xmlCanCarry(key);
            map.insert(key, buildValue(in, depth + 1, built));
        }
        return QVariant(map);
    }
    }
}

// What the decoder gives back for a value the encoder wrote: line ends as they were
// (a CR goes out as a character reference), blank member names are layout, a type
// without an encoding leaves no value, seconds are the finest unit, and an argument
// with a value past the nesting bound is not written at all.
QString xmlText(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    QString t = QString::fromUtf8(utf8.constData(), utf8.size());
    // fromUtf8 may drop a leading byte order mark that toUtf8 wrote; the decoder keeps
    // every one, so put back as many as went missing.
    const auto leadingMarks = [](const QString &text) {
        int n = 0;
        while (n < text.size() && text.at(n) == QChar(0xFEFF))
            ++n;
        return n;
    };
    for (int missing = leadingMarks(s) - leadingMarks(t); missing > 0; --missing)
        t.prepend(QChar(0xFEFF));
    return t;
}

// The deepest level a value of v sits at, v itself at `depth`.
int deepest(const QVariant &v, int depth)
{
    int level = depth;
    if (v.userType() == QMetaType::QStringList && !v.toStringList().isEmpty())
        level = depth + 1;
    if (v.userType() == QMetaType::QVariantList) {
        for (const QVariant &e : v.toList())
            level = qMax(level, deepest(e, depth + 1));
    }
    if (v.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            level = qMax(level, deepest(it.value(), depth + 1));
    }
    return level;
}

// Text in UTF-16 that XML 1.0 can carry: no control other than tab, LF and CR, no
// U+FFFE or U+FFFF, every surrogate paired.
bool carriable(const QString &s)
{
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s.at(i).unicode();
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u >= 0xFFFE)
            return false;
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

// Whether a query would send the argument (rather than end the call with fault 112).
bool sendable(const QVariant &v)
{
    if (deepest(v, 0) > QueryPrivate::MaxNestingDepth)
        return false;
    switch (v.userType()) {
    case QMetaType::QUrl:
        return false;
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    case QMetaType::QString:
        return carriable(v.toString());
    case QMetaType::QStringList:
        for (const QString &s : v.toStringList()) {
            if (!carriable(s))
                return false;
        }
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &e : v.toList()) {
            if (!sendable(e))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!carriable(it.key()) || !sendable(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

bool isBlank(const QString &s)
{
    for (const QChar c : s) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

QVariant expected(const QVariant &v, int depth)
{
    if (depth == 0 && deepest(v, 0) > QueryPrivate::MaxNestingDepth)
        return QVariant();
    switch (v.userType()) {
    case QMetaType::QString:
        return QVariant(xmlText(v.toString()));
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        return QVariant(t.addMSecs(-t.time().msec()));
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : v.toStringList())
            list.append(QVariant(xmlText(s)));
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &e : v.toList()) {
            if (e.userType() != QMetaType::QUrl)
                list.append(expected(e, depth + 1));
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap in = v.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            const QString key = isBlank(it.key()) ? QString() : xmlText(it.key());
            map.insert(key, it.value().userType() == QMetaType::QUrl ? QVariant() : expected(it.value(), depth + 1));
        }
        return QVariant(map);
    }
    case QMetaType::QUrl:
        return QVariant();
    default:
        return v;
    }
}

bool same(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case QMetaType::QDateTime:
        return a.toDateTime() == b.toDateTime();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::UnknownType:
        return true;
    default:
        return a == b;
    }
}

// Where two values first differ, for the report of a broken round trip.
QString firstDifference(const QVariant &a, const QVariant &b, const QString &path)
{
    if (a.userType() == b.userType() && (a.userType() == QMetaType::QVariantList || a.userType() == QMetaType::QVariantMap)) {
        if (a.userType() == QMetaType::QVariantList) {
            const QVariantList x = a.toList(), y = b.toList();
            for (int i = 0; i < qMin(x.size(), y.size()); ++i) {
                if (!same(x.at(i), y.at(i)))
                    return firstDifference(x.at(i), y.at(i), path + QStringLiteral("[%1]").arg(i));
            }
        } else {
            const QVariantMap x = a.toMap(), y = b.toMap();
            for (auto it = x.cbegin(); it != x.cend(); ++it) {
                if (y.contains(it.key()) && !same(it.value(), y.value(it.key())))
                    return firstDifference(it.value(), y.value(it.key()), path + QLatin1Char('.') + it.key());
            }
        }
    }
    QString text;
    QDebug(&text) << path << "expected" << a << "got" << b;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::installQuietHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return -1;
    Bytes in(data, size);
    Built built;
    const QString method = in.text();
    built.representable = xmlCanCarry(method);
    QVariantList args;
    const int count = in.byte() % 8;
    for (int i = 0; i < count && !in.atEnd(); ++i)
        args.append(buildValue(in, 0, built));

    // The check a query makes before sending agrees with the rules above.
    for (const QVariant &arg : qAsConst(args))
        FUZZ_CHECK(QueryPrivate::encodingProblem(arg).isEmpty() == sendable(arg));

    const QByteArray request = QueryPrivate::markupCall(method, args);
    FUZZ_CHECK(request.startsWith("<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>"));
    FUZZ_CHECK(request.endsWith("</methodCall>\r\n"));
    if (!built.representable)
        return 0;
    if (!FuzzSupport::isWellFormedWithoutDtd(request)) {
        QXmlStreamReader reader(request);
        while (!reader.atEnd())
            reader.readNext();
        std::fprintf(stderr, "request: %s\nreader: %s at %lld:%lld\n", request.toPercentEncoding(" <>/=\"?!:[]\r\n").constData(),
                     qPrintable(reader.errorString()), reader.lineNumber(), reader.columnNumber());
        FUZZ_CHECK(FuzzSupport::isWellFormedWithoutDtd(request));
    }

    // The same values as a response: they come back as they went out.
    QByteArray response("<?xml version=\"1.0\"?>\r\n<methodResponse><params>\r\n");
    for (const QVariant &arg : qAsConst(args))
        response += "<param>\r\n" + QueryPrivate::marshal(arg) + "</param>\r\n";
    response += "</params></methodResponse>\r\n";
    bool wellFormed = false;
    const Result result = QueryPrivate::decodeResponse(response, &wellFormed);
    FUZZ_CHECK(wellFormed);
    FUZZ_CHECK(result.success());
    const QVariantList back = result.data();
    FUZZ_CHECK(back.size() == args.size());
    for (int i = 0; i < args.size(); ++i) {
        const QVariant want = expected(args.at(i), 0);
        if (!same(want, back.at(i))) {
            QString text;
            QDebug(&text) << "sent" << args.at(i);
            std::fprintf(stderr, "%s\nfirst difference: %s\n", qPrintable(text),
                         qPrintable(firstDifference(want, back.at(i), QStringLiteral("param"))));
            FUZZ_CHECK(same(want, back.at(i)));
        }
    }
    return 0;
}
