// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: the bound on attributes per element, checked before any reader sees the body.
//
// QXmlStreamReader compares each attribute of a start tag with every earlier one, so
// one element with n attributes costs n² (100,000 of them take half a minute). XML-RPC
// carries no attributes at all; a body with an element past the bound is refused as
// not acceptable markup, by every decoder alike, after one linear look at the text.
#include "responsemarkup_p.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#  include <QtCore/QStringDecoder>
#else
#  include <QtCore/QTextCodec>
#endif

#include <cstring>

namespace Tolvex {

namespace ResponseMarkup {

namespace {

// The name in the XML declaration's encoding, empty when there is none; *end is where
// the declaration ends. False when a declaration is there but cannot be read.
bool declaredEncoding(const QByteArray &body, int start, QByteArray *name, int *end)
{
    *end = start;
    name->clear();
    if (!body.mid(start, 5).startsWith("<?xml"))
        return true;
    const int close = body.indexOf("?>", start);
    if (close < 0)
        return false;
    *end = close + 2;
    const QByteArray declaration = body.mid(start, close - start);
    const int at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    int i = at + 8;
    while (i < declaration.size() && (declaration.at(i) == ' ' || declaration.at(i) == '='))
        ++i;
    if (i >= declaration.size() || (declaration.at(i) != '"' && declaration.at(i) != '\''))
        return false;
    const char quote = declaration.at(i);
    const int q = declaration.indexOf(quote, i + 1);
    if (q < 0)
        return false;
    *name = declaration.mid(i + 1, q - i - 1);
    return true;
}

// Where the first start tag with more than MaxAttributes attributes opens, in units of
// text (bytes of an ASCII-compatible body, UTF-16 units of decoded text), or -1.
// Comments, CDATA sections and processing instructions hold no tags; the reader stops
// at a document type declaration, and so does this.
template <typename Unit>
qsizetype floodAt(const Unit *text, qsizetype size)
{
    const auto startsWith = [&](qsizetype at, const char *literal) {
        const qsizetype n = qsizetype(std::strlen(literal));
        if (size - at < n)
            return false;
        for (qsizetype k = 0; k < n; ++k) {
            if (text[at + k] != Unit(uchar(literal[k])))
                return false;
        }
        return true;
    };
    const auto find = [&](qsizetype from, const char *literal) {
        for (qsizetype at = from; at < size; ++at) {
            if (text[at] == Unit(uchar(literal[0])) && startsWith(at, literal))
                return at;
        }
        return qsizetype(-1);
    };
    const auto nextOpen = [&](qsizetype from) -> qsizetype {
        if constexpr (sizeof(Unit) == 1) {
            const void *lt = std::memchr(text + from, '<', size_t(size - from));
            return lt ? static_cast<const Unit *>(lt) - text : -1;
        } else {
            for (qsizetype at = from; at < size; ++at) {
                if (text[at] == Unit('<'))
                    return at;
            }
            return -1;
        }
    };

    qsizetype i = 0;
    while (i < size) {
        const qsizetype open = nextOpen(i);
        if (open < 0 || open + 1 >= size)
            return -1;
        const Unit next = text[open + 1];
        qsizetype end;
        if (next == Unit('!')) {
            if (startsWith(open, "<!--")) {
                end = find(open + 4, "-->");
                end = end < 0 ? -1 : end + 3;
            } else if (startsWith(open, "<![CDATA[")) {
                end = find(open + 9, "]]>");
                end = end < 0 ? -1 : end + 3;
            } else {
                return -1; // a document type declaration, refused, or no markup at all
            }
        } else if (next == Unit('?')) {
            end = find(open + 2, "?>");
            end = end < 0 ? -1 : end + 2;
        } else if (next == Unit('/')) {
            end = open + 2;
        } else {
            // A start tag: each attribute has one quoted value; the tag ends at the
            // first '>' outside quotes (or where a '<' makes it malformed).
            int attributes = 0;
            Unit quote = 0;
            qsizetype k = open + 1;
            for (; k < size; ++k) {
                const Unit c = text[k];
                if (quote) {
                    if (c == quote) {
                        quote = 0;
                        if (++attributes > MaxAttributes)
                            return open;
                    }
                } else if (c == Unit('"') || c == Unit('\'')) {
                    quote = c;
                } else if (c == Unit('>') || c == Unit('<')) {
                    break;
                }
            }
            end = k;
        }
        if (end < 0)
            return -1;
        i = end;
    }
    return -1;
}

// Line and column of a position, counted from 1 as the reader counts them.
template <typename Unit>
void positionOf(const Unit *text, qsizetype at, int *line, int *column)
{
    int l = 1;
    qsizetype lineStart = 0;
    for (qsizetype k = 0; k < at; ++k) {
        if (text[k] == Unit('\n')) {
            ++l;
            lineStart = k + 1;
        }
    }
    *line = l;
    *column = int(at - lineStart) + 1;
}

// Bytes in the named encoding as text, by the means the reader decodes with (QTextCodec
// on Qt 5, QStringDecoder on Qt 6); null when it does not know the encoding.
QString decodedAs(const char *encoding, const char *data, qsizetype size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringDecoder decoder(encoding);
    return decoder.isValid() ? decoder.decode(QByteArrayView(data, size)) : QString();
#else
    QTextCodec *codec = QTextCodec::codecForName(encoding);
    return codec ? codec->toUnicode(data, int(size)) : QString();
#endif
}

// A body whose text is not ASCII-compatible bytes, decoded as the reader decodes it:
// UTF-16 or UTF-32 told by a byte order mark or by the zero bytes around the first
// "<", any other encoding from the declaration on. Null when there is nothing to decode.
QString decodedText(const QByteArray &body)
{
    const auto at = [&](int i) { return i < body.size() ? uchar(body.at(i)) : 0x100u; };
    const char *utf = nullptr;
    if (at(0) == 0 && at(1) == 0 && (at(2) != 0 || at(3) != 0))
        utf = "UTF-32BE";
    else if (at(0) == 0xff && at(1) == 0xfe && at(2) == 0 && at(3) == 0)
        utf = "UTF-32LE";
    else if (at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0)
        utf = "UTF-32LE";
    else if (at(0) == 0 || (at(0) == 0xfe && at(1) == 0xff))
        utf = "UTF-16BE";
    else if (at(1) == 0 || (at(0) == 0xff && at(1) == 0xfe))
        utf = "UTF-16LE";
    if (utf)
        return decodedAs(utf, body.constData(), body.size());
    QByteArray name;
    int end = 0;
    const int start = at(0) == 0xef && at(1) == 0xbb && at(2) == 0xbf ? 3 : 0;
    if (!declaredEncoding(body, start, &name, &end) || name.isEmpty()
        || equalsAsciiFolded(name.constData(), name.size(), "utf-8"))
        return QString();
    const QString rest = decodedAs(name.constData(), body.constData() + end, body.size() - end);
    if (rest.isNull())
        return QString(); // the reader refuses the encoding itself
    return QString::fromLatin1(body.constData(), end) + rest;
}

} // namespace

bool readAsUtf8(const QByteArray &body)
{
    if (body.size() < 4)
        return false;
    const uchar b0 = uchar(body.at(0));
    const uchar b1 = uchar(body.at(1));
    if (b0 == 0 || b1 == 0 || (b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe))
        return false;
    const int start = b0 == 0xef && b1 == 0xbb && uchar(body.at(2)) == 0xbf ? 3 : 0;
    QByteArray name;
    int end = 0;
    if (!declaredEncoding(body, start, &name, &end))
        return false;
    return name.isEmpty() || equalsAsciiFolded(name.constData(), name.size(), "utf-8");
}

QString tooManyAttributes()
{
    return QStringLiteral("elements with more than %1 attributes are not accepted").arg(MaxAttributes);
}

bool attributeFlood(const QByteArray &body, QString *errorMessage, int *errorLine, int *errorColumn)
{
    int line = 0;
    int column = 0;
    const QString text = readAsUtf8(body) ? QString() : decodedText(body);
    if (text.isNull()) {
        // UTF-8, or bytes the reader refuses before it reads any tag.
        const uchar *bytes = reinterpret_cast<const uchar *>(body.constData());
        const qsizetype at = floodAt(bytes, body.size());
        if (at < 0)
            return false;
        positionOf(bytes, at, &line, &column);
    } else {
        const ushort *units = reinterpret_cast<const ushort *>(text.constData());
        const qsizetype at = floodAt(units, text.size());
        if (at < 0)
            return false;
        positionOf(units, at, &line, &column);
    }
    if (errorMessage)
        *errorMessage = tooManyAttributes();
    if (errorLine)
        *errorLine = line;
    if (errorColumn)
        *errorColumn = column;
    return true;
}

} // namespace ResponseMarkup

} // namespace Tolvex
