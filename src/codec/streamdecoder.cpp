// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: a response body to its outcome in one pass over a stream reader.
//
// The values, fault codes and warnings are those of the tree decoder (setResponseContent,
// the classification, the parse operations and demarshal) for every input. The common
// shapes are decoded as the tokens come; a piece of another shape (a member whose name
// or value sits elsewhere, markup inside a scalar) is built as a tree with the same
// rules and handed to demarshal.
#include "streamdecoder_p.h"

#include "base64decoder_p.h"
#include "valuerules_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QDateTime>
#include <QtCore/QIODevice>

#include <cstring>
#include <memory>

namespace Tolvex {

namespace {

using namespace ResponseMarkup;
using Token = QXmlStreamReader::TokenType;

// The tree decoder's view of nesting: arrays and structs are entered through the
// value, type and data or member elements, so the streaming path never gets near the
// depth at which the tree builder stops materialising elements.
static_assert(4 + 3 * (QueryPrivate::MaxNestingDepth + 1) + 8 < QueryPrivate::MaxElementDepth,
              "element depth bound below what the value nesting bound can reach");

// ---------------------------------------------------------------------------------
// Base64 text, decoded straight from the body.

// The reader spends most of a large base64 value scanning its characters. Runs of
// base64 text that follow a plain <base64> start tag and end at the next tag are taken
// out of what the reader sees and decoded from the body's bytes. Such a run is
// character data of an element and cannot contain markup, so leaving it out changes
// nothing else the reader reports; the run must hold only ASCII base64 characters,
// spaces, tabs and line feeds (a carriage return would be read as a line feed).
using namespace Base64Text;

QVector<ElidedRun> findElidedRuns(const QByteArray &body, int minimum)
{
    QVector<ElidedRun> runs;
    if (minimum <= 0 || !memmem(body.constData(), size_t(body.size()), "64>", 3) || !readAsUtf8(body))
        return runs;
    const char *const p = body.constData();
    const int n = body.size();
    qint64 starts = 0;
    int i = 0;
    while (i < n) {
        const char *lt = static_cast<const char *>(std::memchr(p + i, '<', size_t(n - i)));
        if (!lt)
            break;
        const int j = int(lt - p);
        if (j + 1 >= n)
            break;
        const char c = p[j + 1];
        int next = -1;
        if (c == '/') {
            const char *gt = static_cast<const char *>(std::memchr(p + j, '>', size_t(n - j)));
            next = gt ? int(gt - p) + 1 : -1;
        } else if (c == '?') {
            const int end = body.indexOf("?>", j + 2);
            next = end < 0 ? -1 : end + 2;
        } else if (c == '!') {
            if (body.mid(j, 4) == "<!--") {
                const int end = body.indexOf("-->", j + 4);
                next = end < 0 ? -1 : end + 3;
            } else if (body.mid(j, 9) == "<![CDATA[") {
                const int end = body.indexOf("]]>", j + 9);
                next = end < 0 ? -1 : end + 3;
            } // else a document type declaration, or no markup at all: stop here
        } else {
            // A start tag ends at the first '>' outside quotes.
            char quote = 0;
            int k = j + 1;
            for (; k < n; ++k) {
                const char b = p[k];
                if (quote) {
                    if (b == quote)
                        quote = 0;
                } else if (b == '"' || b == '\'') {
                    quote = b;
                } else if (b == '>' || b == '<') {
                    break;
                }
            }
            if (k < n && p[k] == '>') {
                ++starts;
                next = k + 1;
                if (k - j - 1 == 6 && equalsAsciiFolded(p + j + 1, 6, "base64")) {
                    int r = next;
                    while (r < n && isPlainBase64Byte(uchar(p[r])))
                        ++r;
                    if (r < n && p[r] == '<' && r - next >= minimum) {
                        runs.append({starts, next, r});
                        next = r;
                    }
                }
            }
        }
        if (next < 0)
            break;
        i = next;
    }
    return runs;
}

// The body as the reader reads it: a chunk at a time, without the elided runs.
class BodyDevice : public QIODevice
{
public:
    BodyDevice(const QByteArray &body, const QVector<ElidedRun> &elided, int chunkSize)
        : m_body(body)
        , m_elided(elided)
        , m_chunkSize(qMax(chunkSize, 4))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 wanted = qMin<qint64>(maxSize, m_chunkSize);
        qint64 given = 0;
        while (given < wanted && m_pos < m_body.size()) {
            if (m_next < m_elided.size() && m_elided.at(m_next).begin == m_pos) {
                m_pos = m_elided.at(m_next++).end;
                continue;
            }
            const int stop = m_next < m_elided.size() ? m_elided.at(m_next).begin : m_body.size();
            const qint64 take = qMin<qint64>(wanted - given, stop - m_pos);
            std::memcpy(data + given, m_body.constData() + m_pos, size_t(take));
            given += take;
            m_pos += int(take);
        }
        return given;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &m_body;
    const QVector<ElidedRun> &m_elided;
    const int m_chunkSize;
    int m_pos = 0;
    int m_next = 0;
};


// ---------------------------------------------------------------------------------
// Names.

bool isAscii(QStringView s)
{
    const QChar *c = s.data();
    for (const QChar *end = c + s.size(); c != end; ++c) {
        if (c->unicode() >= 0x80)
            return false;
    }
    return true;
}

// For ASCII text: equal to the lower-case literal once lower-cased as QString::toLower does.
bool equalsLowered(QStringView s, const char *lower, int size)
{
    if (s.size() != size)
        return false;
    const QChar *c = s.data();
    for (int i = 0; i < size; ++i) {
        ushort u = c[i].unicode();
        if (u >= 'A' && u <= 'Z')
            u = ushort(u + ('a' - 'A'));
        if (u != uchar(lower[i]))
            return false;
    }
    return true;
}

template <int N>
bool isLowered(QStringView s, const char (&lower)[N])
{
    return equalsLowered(s, lower, N - 1);
}

using ValueRules::Type;

bool isBlankBytes(const char *bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

constexpr int ShownHead = ValueRules::ShownLength;

// The lower-cased tag name equals the literal (the response kind test).
template <int N>
bool lowersTo(QStringView name, const char (&lower)[N])
{
    if (isAscii(name))
        return isLowered(name, lower);
    return name.toString().toLower() == QLatin1String(lower);
}

// The text of an element, as QDomElement::text gives it: never null.
QString elementText(const QChar *data, int size)
{
    if (size == 0)
        return QString(QLatin1String(""));
    return QString(data, size);
}

// The first element with exactly this tag name among el and its descendants, in
// document order (elementsByTagName's first item, el itself included).
QDomElement selfOrDescendant(const QDomElement &el, const QString &tagName)
{
    return el.tagName() == tagName ? el : QueryPrivate::firstDescendant(el, tagName);
}

// ---------------------------------------------------------------------------------

class Decoder
{
public:
    Decoder(const QByteArray &body, const StreamOptions &options)
        : m_body(body)
        , m_options(options)
        , m_elided(findElidedRuns(body, options.elideMinimum))
        , m_tokens(&m_reader, &m_body, &m_elided)
    {
        // A body that fits one chunk is read as setResponseContent reads it.
        if (m_elided.isEmpty() && body.size() <= options.chunkSize) {
            m_reader.addData(body);
        } else {
            m_device.reset(new BodyDevice(body, m_elided, options.chunkSize));
            m_reader.setDevice(m_device.get());
        }
        m_reader.setNamespaceProcessing(false);
        m_text.reserve(64);
    }

    bool run(StreamResult *result, int *kind);

private:
    enum class First { Element, NotElement, Closed };

    First firstChild();
    QVariant value(int depth);
    QVariant typed(int depth);
    QVariant nullValue(int depth);
    QVariant domValue(const QDomElement &value, int depth);
    QVariant array(int depth, int level);
    QVariantList items(int depth);
    QVariant structure(int depth, int level);
    void member(int depth, QVariantMap *map);
    QString memberName(QDomElement *value, QVector<QDomElement> *pieces);
    void collectText(int level, bool keepBlank, QString *out);
    QString internedName();
    QDomElement build();

    void warnUnknown(const QString &name);
    void warnNesting();
    void warnMalformed(const char *typeName, const QString &text);
    void flushWarnings();
    bool verify();

    const QByteArray &m_body;
    const StreamOptions m_options;
    const QVector<ElidedRun> m_elided;
    std::unique_ptr<BodyDevice> m_device;
    QXmlStreamReader m_reader;
    Tokens m_tokens;

    QString m_text; // reused for the text of scalars and untyped values
    QString m_names[64];
    QDomDocument m_pieces;

    struct Warning
    {
        enum Kind { Unknown, Nesting, Malformed } kind;
        QString name;
        QString text; // as the warning shows it
        int count;
    };
    void hold(Warning::Kind kind, const QString &name, const QString &text);
    static void write(const Warning &warning);
    QVector<Warning> m_warnings;
    bool m_verified = false;
    bool m_failed = false;
};

void Decoder::warnUnknown(const QString &name)
{
    if (TOLVEXCLIENT_LOG().isWarningEnabled())
        hold(Warning::Unknown, name, QString());
}

void Decoder::warnNesting()
{
    if (TOLVEXCLIENT_LOG().isWarningEnabled())
        hold(Warning::Nesting, QString(), QString());
}

void Decoder::warnMalformed(const char *typeName, const QString &text)
{
    if (TOLVEXCLIENT_LOG().isWarningEnabled())
        hold(Warning::Malformed, QString::fromLatin1(typeName), ValueRules::shownText(text));
}

// The tree decoder writes its warnings only for a document it has parsed in full: until
// then they are held, runs of the same one as a count.
void Decoder::hold(Warning::Kind kind, const QString &name, const QString &text)
{
    if (m_verified) {
        write({kind, name, text, 1});
        return;
    }
    if (!m_warnings.isEmpty()) {
        Warning &last = m_warnings.last();
        if (last.kind == kind && last.name == name && last.text == text) {
            ++last.count;
            return;
        }
    }
    m_warnings.append({kind, name, text, 1});
}

void Decoder::write(const Warning &warning)
{
    for (int i = 0; i < warning.count; ++i) {
        switch (warning.kind) {
        case Warning::Unknown:
            ValueRules::warnUnknownType(warning.name);
            break;
        case Warning::Nesting:
            ValueRules::warnTooDeep(QueryPrivate::MaxNestingDepth);
            break;
        case Warning::Malformed:
            ValueRules::warnMalformed(warning.name, warning.text);
            break;
        }
    }
}

void Decoder::flushWarnings()
{
    const QVector<Warning> warnings = m_warnings;
    m_warnings.clear();
    for (const Warning &w : warnings)
        write(w);
}

// demarshal writes its warnings as it goes: before it runs, make sure the document is
// well-formed to its end, write what has been held back and write directly from then on.
bool Decoder::verify()
{
    if (m_verified || m_failed)
        return !m_failed;
    BodyDevice device(m_body, m_elided, m_options.chunkSize);
    QXmlStreamReader reader(&device);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        m_failed = true;
        return false;
    }
    flushWarnings();
    m_verified = true;
    return true;
}

QDomElement Decoder::build()
{
    return buildElement(m_pieces, m_tokens);
}

// The first child node of the element just opened, as the tree has it. For NotElement
// the element is still open.
Decoder::First Decoder::firstChild()
{
    const bool keepBlank = keepsWhitespace(m_tokens.qualifiedName());
    bool blankRun = false;
    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA() || !isXmlWhitespace(m_tokens.text()))
                return First::NotElement;
            blankRun = true;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            return First::NotElement;
        case QXmlStreamReader::StartElement:
            // Whitespace before it is layout, except in a string element.
            return blankRun && keepBlank ? First::NotElement : First::Element;
        case QXmlStreamReader::EndElement:
            // A blank text node a value element keeps is no element either.
            return First::Closed;
        case QXmlStreamReader::Invalid:
            return First::Closed;
        default:
            break;
        }
    }
}

QVariant Decoder::nullValue(int depth)
{
    if (depth > QueryPrivate::MaxNestingDepth)
        warnNesting();
    else
        warnUnknown(QString());
    return QVariant();
}

QVariant Decoder::domValue(const QDomElement &value, int depth)
{
    if (depth > QueryPrivate::MaxNestingDepth) {
        warnNesting();
        return QVariant();
    }
    if (!verify())
        return QVariant();
    return QueryPrivate::demarshalAt(value, depth, m_options.extensions);
}

// A value element whose start tag is the current token.
QVariant Decoder::value(int depth)
{
    const int level = m_tokens.depth();
    if (depth > QueryPrivate::MaxNestingDepth) {
        warnNesting();
        m_tokens.skipTo(level);
        return QVariant();
    }
    const QStringView name = m_tokens.qualifiedName();
    const bool keepBlank = keepsWhitespace(name);
    const bool isValue = isValueTag(name);

    // Its text, in case it has no element child: then it is a string.
    m_text.resize(0);
    int runStart = -1;
    bool nodeBefore = false; // a node an element child would not remove
    const auto closeRun = [&]() {
        if (runStart < 0)
            return;
        if (isXmlWhitespace(QStringView(m_text).mid(runStart))) {
            if (keepBlank)
                nodeBefore = true;
            else if (!isValue)
                m_text.resize(runStart);
        } else {
            nodeBefore = true;
        }
        runStart = -1;
    };

    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA()) {
                closeRun();
                m_text.append(m_tokens.text());
                nodeBefore = true;
            } else {
                if (runStart < 0)
                    runStart = m_text.size();
                m_text.append(m_tokens.text());
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeRun();
            nodeBefore = true;
            break;
        case QXmlStreamReader::StartElement: {
            closeRun();
            QVariant decoded;
            if (nodeBefore)
                decoded = nullValue(depth); // the first child is no type element
            else
                decoded = typed(depth);
            m_tokens.skipTo(level);
            return decoded;
        }
        case QXmlStreamReader::EndElement:
            closeRun();
            return QVariant(elementText(m_text.constData(), m_text.size()));
        case QXmlStreamReader::Invalid:
            return QVariant();
        default:
            break;
        }
    }
}

// The text of the element open at `level`: character data, blank runs only where
// keepBlank says so, and the text of any element inside as the tree has it.
void Decoder::collectText(int level, bool keepBlank, QString *out)
{
    int runStart = -1;
    const auto closeRun = [&]() {
        if (runStart >= 0 && !keepBlank && isXmlWhitespace(QStringView(*out).mid(runStart)))
            out->resize(runStart);
        runStart = -1;
    };
    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA()) {
                closeRun();
            } else if (runStart < 0) {
                runStart = out->size();
            }
            if (out->isNull()) {
                const QStringView text = m_tokens.text();
                *out = QString(text.data(), text.size());
            } else {
                out->append(m_tokens.text());
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeRun();
            break;
        case QXmlStreamReader::StartElement:
            closeRun();
            out->append(build().text());
            break;
        case QXmlStreamReader::EndElement:
            closeRun();
            if (m_tokens.depth() < level)
                return;
            break;
        case QXmlStreamReader::Invalid:
            return;
        default:
            break;
        }
    }
}

// A type element whose start tag is the current token.
QVariant Decoder::typed(int depth)
{
    const int level = m_tokens.depth();
    // The name is the reader's until the next token; a known type's entry holds it
    // lower-cased for a warning after the content is read.
    const QStringView name = m_tokens.qualifiedName();
    const ValueRules::TypeName *known = ValueRules::findType(name, m_options.extensions);
    switch (known ? known->type : Type::Unknown) {
    case Type::String: {
        QString text;
        collectText(level, true, &text);
        if (text.isNull())
            text = QString(QLatin1String(""));
        return QVariant(text);
    }
    case Type::Base64: {
        // The text is only looked at again when it is not base64: its head, which the
        // warning shows, is kept as the tree has it (blank runs between elements gone).
        Base64Decoder decoder;
        QString head;
        int runStart = -1;
        bool runBlank = true;
        const auto keepHead = [&](QStringView text) {
            if (head.size() <= ShownHead)
                head.append(text.left(ShownHead + 1 - head.size()));
        };
        const auto closeRun = [&]() {
            if (runStart >= 0 && runBlank)
                head.truncate(runStart);
            runStart = -1;
            runBlank = true;
        };
        for (;;) {
            const Token token = m_tokens.next();
            if (token == QXmlStreamReader::Characters) {
                if (m_tokens.isCDATA()) {
                    closeRun();
                } else if (runStart < 0) {
                    runStart = head.size();
                }
                const bool cdata = m_tokens.isCDATA();
                if (m_tokens.isElided()) {
                    const char *bytes = m_tokens.elidedData();
                    const int size = m_tokens.elidedSize();
                    decoder.feed(reinterpret_cast<const uchar *>(bytes), size);
                    if (runBlank && !isBlankBytes(bytes, size))
                        runBlank = false;
                    if (head.size() <= ShownHead)
                        head.append(QLatin1String(bytes, qMin(size, ShownHead + 1 - head.size())));
                } else {
                    const QStringView text = m_tokens.text();
                    decoder.feed(text);
                    if (!cdata && runBlank && !isXmlWhitespace(text))
                        runBlank = false;
                    keepHead(text);
                }
            } else if (token == QXmlStreamReader::StartElement) {
                closeRun();
                const QString text = build().text();
                decoder.feed(QStringView(text));
                keepHead(QStringView(text));
            } else if (token == QXmlStreamReader::Comment || token == QXmlStreamReader::ProcessingInstruction) {
                closeRun();
            } else if (token == QXmlStreamReader::Invalid
                       || (token == QXmlStreamReader::EndElement && m_tokens.depth() < level)) {
                closeRun();
                break;
            }
        }
        if (!decoder.isValid()) {
            warnMalformed(known->name, head);
            return QVariant();
        }
        return QVariant(decoder.take());
    }
    case Type::Array:
        return array(depth, level);
    case Type::Struct:
        return structure(depth, level);
    case Type::Unknown:
        warnUnknown(name.toString().toLower());
        m_tokens.skipTo(level);
        return QVariant();
    default:
        break;
    }
    // A scalar read from its text.
    m_text.resize(0);
    collectText(level, false, &m_text);
    const QVariant scalar = ValueRules::readScalar(known->type, m_text);
    if (!scalar.isValid())
        warnMalformed(known->name, m_text);
    return scalar;
}

QVariant Decoder::array(int depth, int level)
{
    // The first child node is the data element, whatever its name.
    const First first = firstChild();
    if (first != First::Element) {
        if (first == First::NotElement)
            m_tokens.skipTo(level);
        return QVariant(QVariantList());
    }
    const QVariantList list = items(depth);
    m_tokens.skipTo(level);
    return QVariant(list);
}

// The children of the data element just opened, one entry per node.
QVariantList Decoder::items(int depth)
{
    const QStringView name = m_tokens.qualifiedName();
    const bool keepBlank = keepsWhitespace(name);
    const bool isValue = isValueTag(name);
    QVariantList list;
    bool hadElement = false;
    int heldBlank = 0; // blank text nodes of a value element, gone once an element child shows up
    bool runOpen = false;
    bool runBlank = true;
    const auto closeRun = [&]() {
        if (!runOpen)
            return;
        if (!runBlank || keepBlank)
            list.append(nullValue(depth + 1));
        else if (isValue && !hadElement)
            ++heldBlank;
        runOpen = false;
        runBlank = true;
    };
    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA()) {
                closeRun();
                list.append(nullValue(depth + 1));
            } else {
                runOpen = true;
                if (runBlank && !isXmlWhitespace(m_tokens.text()))
                    runBlank = false;
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeRun();
            list.append(nullValue(depth + 1));
            break;
        case QXmlStreamReader::StartElement:
            closeRun();
            hadElement = true;
            heldBlank = 0;
            list.append(value(depth + 1));
            break;
        case QXmlStreamReader::EndElement:
            closeRun();
            // Without an element child every entry is the same invalid value.
            for (; heldBlank > 0; --heldBlank)
                list.append(nullValue(depth + 1));
            return list;
        case QXmlStreamReader::Invalid:
            return list;
        default:
            break;
        }
    }
}

QVariant Decoder::structure(int depth, int level)
{
    QVariantMap map;
    bool runOpen = false;
    bool runBlank = true;
    const auto closeRun = [&]() {
        // A struct element keeps no blank text; other text is a member of its own.
        if (runOpen && !runBlank)
            map.insert(QString(), nullValue(depth + 1));
        runOpen = false;
        runBlank = true;
    };
    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA()) {
                closeRun();
                map.insert(QString(), nullValue(depth + 1));
            } else {
                runOpen = true;
                if (runBlank && !isXmlWhitespace(m_tokens.text()))
                    runBlank = false;
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeRun();
            map.insert(QString(), nullValue(depth + 1));
            break;
        case QXmlStreamReader::StartElement:
            closeRun();
            member(depth, &map);
            break;
        case QXmlStreamReader::EndElement:
            closeRun();
            if (m_tokens.depth() < level)
                return QVariant(map);
            break;
        case QXmlStreamReader::Invalid:
            return QVariant(map);
        default:
            break;
        }
    }
}

// A member element just opened: its name is the first element named "name" inside it
// and its value the first named "value", wherever they are.
void Decoder::member(int depth, QVariantMap *map)
{
    static const QString nameTag = QStringLiteral("name");
    static const QString valueTag = QStringLiteral("value");
    const int level = m_tokens.depth();
    bool nameFound = false;
    bool valueFound = false;
    QString name;
    QVariant decoded;
    QDomElement valueElement; // a value found inside a piece built as a tree
    QVector<QDomElement> pieces; // keeps the tree around valueElement alive

    for (;;) {
        const Token token = m_tokens.next();
        if (token == QXmlStreamReader::Invalid)
            return;
        if (token == QXmlStreamReader::EndElement) {
            if (m_tokens.depth() < level)
                break;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (nameFound && valueFound) {
            m_tokens.skipTo(m_tokens.depth());
            continue;
        }
        const QStringView tag = m_tokens.qualifiedName();
        if (!nameFound && tag == QLatin1String("name")) {
            name = memberName(valueFound ? nullptr : &valueElement, &pieces);
            nameFound = true;
            valueFound = valueFound || !valueElement.isNull();
            continue;
        }
        if (nameFound && !valueFound && tag == QLatin1String("value")) {
            decoded = value(depth + 1);
            valueFound = true;
            continue;
        }
        const QDomElement piece = build();
        pieces.append(piece);
        if (!nameFound) {
            const QDomElement found = selfOrDescendant(piece, nameTag);
            if (!found.isNull()) {
                name = found.text();
                nameFound = true;
            }
        }
        if (!valueFound) {
            valueElement = selfOrDescendant(piece, valueTag);
            valueFound = !valueElement.isNull();
        }
    }

    if (!valueFound)
        decoded = nullValue(depth + 1);
    else if (!valueElement.isNull())
        decoded = domValue(valueElement, depth + 1);
    map->insert(nameFound ? name : QString(), decoded);
}

// The text of the name element just opened. An element inside it may hold the
// member's value (the first "value" in document order); it goes to *value.
QString Decoder::memberName(QDomElement *value, QVector<QDomElement> *pieces)
{
    static const QString valueTag = QStringLiteral("value");
    const int level = m_tokens.depth();
    m_text.resize(0);
    int runStart = -1;
    const auto closeRun = [&]() {
        if (runStart >= 0 && isXmlWhitespace(QStringView(m_text).mid(runStart)))
            m_text.resize(runStart);
        runStart = -1;
    };
    for (;;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::Characters:
            if (m_tokens.isCDATA())
                closeRun();
            else if (runStart < 0)
                runStart = m_text.size();
            m_text.append(m_tokens.text());
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            closeRun();
            break;
        case QXmlStreamReader::StartElement: {
            closeRun();
            const QDomElement piece = build();
            m_text.append(piece.text());
            if (value && value->isNull()) {
                *value = selfOrDescendant(piece, valueTag);
                pieces->append(piece);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            closeRun();
            if (m_tokens.depth() < level)
                return internedName();
            break;
        case QXmlStreamReader::Invalid:
            return QString();
        default:
            break;
        }
    }
}

// Member names repeat from struct to struct: share one string per name.
QString Decoder::internedName()
{
    const int size = m_text.size();
    const QChar *data = m_text.constData();
    const uint slot = size == 0 ? 0u : (uint(size) * 31u + data[0].unicode() * 7u + data[size - 1].unicode()) & 63u;
    QString &cached = m_names[slot];
    if (!cached.isNull() && cached == m_text)
        return cached;
    cached = elementText(data, size);
    return cached;
}

bool Decoder::run(StreamResult *result, int *kind)
{
    // Up to the document element.
    for (bool inProlog = true; inProlog;) {
        switch (m_tokens.next()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return false;
        case QXmlStreamReader::StartElement:
            inProlog = false;
            break;
        default:
            break;
        }
    }

    // The document element's first child node decides the kind of response.
    StreamResult decoded;
    int found = 1;
    const First first = firstChild();
    if (first == First::Element && lowersTo(m_tokens.qualifiedName(), "params")) {
        found = 0;
        decoded.success = true;
        const int level = m_tokens.depth();
        // Non-blank text is a parameter with no value element; blank text is layout.
        bool runOpen = false;
        bool runBlank = true;
        const auto closeRun = [&]() {
            if (runOpen && !runBlank)
                decoded.data.append(nullValue(0));
            runOpen = false;
            runBlank = true;
        };
        for (bool open = true; open;) {
            const Token token = m_tokens.next();
            if (token == QXmlStreamReader::Characters && !m_tokens.isCDATA()) {
                runOpen = true;
                if (runBlank && !isXmlWhitespace(m_tokens.text()))
                    runBlank = false;
                continue;
            }
            closeRun();
            switch (token) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                decoded.data.append(nullValue(0));
                break;
            case QXmlStreamReader::StartElement: {
                const int param = m_tokens.depth();
                const First inParam = firstChild();
                decoded.data.append(inParam == First::Element ? value(0) : nullValue(0));
                if (inParam != First::Closed)
                    m_tokens.skipTo(param);
                break;
            }
            case QXmlStreamReader::EndElement:
                open = m_tokens.depth() >= level;
                break;
            case QXmlStreamReader::Invalid:
                open = false;
                break;
            default:
                break;
            }
        }
    } else if (first == First::Element && lowersTo(m_tokens.qualifiedName(), "fault")) {
        found = 0;
        const int level = m_tokens.depth();
        const First inFault = firstChild();
        const QVariant fault = inFault == First::Element ? value(0) : nullValue(0);
        if (inFault != First::Closed)
            m_tokens.skipTo(level);
        ValueRules::readFault(fault, &decoded.errorCode, &decoded.errorString);
    }
    if (first != First::Closed)
        m_tokens.skipTo(1);

    // The rest of the document, for its well-formedness.
    while (!m_tokens.atEnd())
        m_tokens.next();
    if (m_failed || m_reader.hasError())
        return false;
    if (!m_verified)
        flushWarnings();
    *result = decoded;
    *kind = found;
    return true;
}

} // namespace

bool streamDecodeResponse(const QByteArray &body, const StreamOptions &options, StreamResult *result, int *kind)
{
    if (attributeFlood(body, nullptr, nullptr, nullptr))
        return false;
    Decoder decoder(body, options);
    return decoder.run(result, kind);
}

} // namespace Tolvex
