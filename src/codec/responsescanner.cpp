// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: the common shape of a response, straight from its bytes.
//
// Nearly every server writes the same small subset of XML: an optional declaration,
// plain start and end tags without attributes, character data with the predefined
// entities and character references, UTF-8 text, and values in the places servers put
// them. This scanner decodes exactly that subset and gives up, before anything has
// been reported, on everything else (comments, CDATA, processing instructions, a
// document type, attributes, other encodings, unusual characters, members of another
// shape, unknown types, deep nesting); the stream reader's path then takes the body
// from the start. So for what it accepts the document is well-formed, and the outcome
// is the one the tree decoder gives, by the same rules the stream decoder follows.
#include "streamdecoder_p.h"

#include "base64decoder_p.h"
#include "responsetext_p.h"
#include "valuerules_p.h"

#include <QtCore/QDateTime>

#include <cstring>

namespace Tolvex {

namespace {

// Text decoded at a time on that way.
constexpr int Base64Piece = 64 * 1024;

using Base64Text::Base64Decoder;
using namespace ResponseText;



using ValueRules::Type;


class Scanner
{
public:
    Scanner(const QByteArray &body, Extensions extensions)
        : m_p(body.constData())
        , m_end(body.constData() + body.size())
        , m_extensions(extensions)
    {
    }

    bool run(StreamResult *result);

    // With deferral on, the first parameter that is one long run of plain base64 text is
    // checked but not decoded: its place in the result holds an invalid variant, and
    // deferred() tells where the text is, for decoding into the body's own memory once
    // the whole body has been read.
    struct Deferred
    {
        const char *begin = nullptr;
        const char *end = nullptr;
        int param = -1;
    };
    void deferLongBase64(int longText) { m_defer = longText; }
    const Deferred &deferred() const { return m_deferred; }

private:
    struct Tag
    {
        const char *name;
        int size;
        bool empty; // written <name/>
    };

    void skipBlank()
    {
        while (m_p < m_end && isBlankByte(uchar(*m_p)))
            ++m_p;
    }
    bool prolog();
    bool startTag(Tag *tag);
    bool startTag(const char *name, Tag *tag);
    bool endTag(const Tag &tag);
    bool endTag(const char *name, int size);
    const char *textEnd() const
    {
        return static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
    }
    bool text(QString *out);
    bool scalarText(const Tag &tag, bool keepBlank);

    bool value(int depth, QVariant *out);
    bool typed(const Tag &tag, int depth, QVariant *out);
    bool array(const Tag &tag, int depth, QVariant *out);
    bool structure(const Tag &tag, int depth, QVariant *out);
    bool base64(const Tag &tag, QVariant *out);
    bool deferred(const Tag &tag, QVariant *out);

    const char *m_p;
    const char *const m_end;
    int m_defer = 0; // the shortest text deferred; 0: none
    int m_param = -1; // the parameter being read, -1 outside the parameters
    Deferred m_deferred;
    const Extensions m_extensions;
    QString m_text; // the text of scalars and names
    NameCache m_names;
};

// The declaration, when there is one, in its usual forms only.
bool Scanner::prolog()
{
    const char *after = nullptr;
    switch (readDeclaration(m_p, m_end, true, &after)) {
    case Declaration::None:
        // No declaration: the body must start with the document element.
        return m_p < m_end && *m_p == '<';
    case Declaration::Usual:
        m_p = after;
        skipBlank();
        return m_p < m_end && *m_p == '<';
    default:
        return false;
    }
}

// A start tag without attributes at m_p.
bool Scanner::startTag(Tag *tag)
{
    const char *p = m_p;
    if (m_end - p < 3 || *p != '<' || !isNameStart(uchar(p[1])))
        return false;
    const char *name = ++p;
    while (p < m_end && isNameByte(uchar(*p)))
        ++p;
    if (p >= m_end)
        return false;
    tag->name = name;
    tag->size = int(p - name);
    if (*p == '>') {
        tag->empty = false;
        m_p = p + 1;
        return true;
    }
    if (*p == '/' && p + 1 < m_end && p[1] == '>') {
        tag->empty = true;
        m_p = p + 2;
        return true;
    }
    return false;
}

// A start tag of exactly this name.
bool Scanner::startTag(const char *name, Tag *tag)
{
    return startTag(tag) && tag->size == int(std::strlen(name)) && std::memcmp(tag->name, name, size_t(tag->size)) == 0;
}

bool Scanner::endTag(const char *name, int size)
{
    if (m_end - m_p < size + 3 || m_p[0] != '<' || m_p[1] != '/' || std::memcmp(m_p + 2, name, size_t(size)) != 0
        || m_p[size + 2] != '>')
        return false;
    m_p += size + 3;
    return true;
}

bool Scanner::endTag(const Tag &tag)
{
    return endTag(tag.name, tag.size);
}

// The character data up to the next tag, as a string of its own (never null).
bool Scanner::text(QString *out)
{
    const char *const stop = textEnd();
    if (!stop)
        return false;
    const int size = int(stop - m_p);
    if (size == 0) {
        *out = QString(QLatin1String(""));
        return true;
    }
    QString s(size, Qt::Uninitialized);
    const int n = decodeText(reinterpret_cast<const uchar *>(m_p), reinterpret_cast<const uchar *>(stop),
                             reinterpret_cast<ushort *>(s.data()));
    if (n < 0)
        return false;
    s.resize(n);
    *out = s;
    m_p = stop;
    return true;
}

// The text of a scalar or name element opened by tag, into m_text, through its end tag.
// Without keepBlank, text made only of whitespace counts as none.
bool Scanner::scalarText(const Tag &tag, bool keepBlank)
{
    m_text.resize(0);
    if (tag.empty)
        return true;
    const char *const stop = textEnd();
    if (!stop)
        return false;
    const int size = int(stop - m_p);
    if (size > 0) {
        m_text.resize(size);
        const int n = decodeText(reinterpret_cast<const uchar *>(m_p), reinterpret_cast<const uchar *>(stop),
                                 reinterpret_cast<ushort *>(m_text.data()));
        if (n < 0)
            return false;
        m_text.resize(!keepBlank && isBlank(m_text.constData(), n) ? 0 : n);
        m_p = stop;
    }
    return endTag(tag);
}

// The content of a value element just opened, through its end tag.
bool Scanner::value(int depth, QVariant *out)
{
    const char *const stop = textEnd();
    if (!stop || m_end - stop < 2)
        return false;
    if (stop[1] == '/') {
        // Character data alone: a string, whitespace included.
        QString s;
        if (!text(&s) || !endTag("value", 5))
            return false;
        *out = QVariant(s);
        return true;
    }
    // A type element, with nothing but layout around it.
    for (const char *p = m_p; p != stop; ++p) {
        if (!isBlankByte(uchar(*p)))
            return false;
    }
    m_p = stop;
    Tag tag;
    if (!startTag(&tag) || !typed(tag, depth, out))
        return false;
    skipBlank();
    return endTag("value", 5);
}

bool Scanner::typed(const Tag &tag, int depth, QVariant *out)
{
    const Type type = ValueRules::typeNamed(tag.name, tag.size, m_extensions);
    switch (type) {
    case Type::String: {
        QString s(QLatin1String(""));
        if (!tag.empty && !text(&s))
            return false;
        *out = QVariant(s);
        return tag.empty || endTag(tag);
    }
    case Type::Int: {
        int v = 0;
        const char *const p = tag.empty ? nullptr : readPlainInt(m_p, m_end, &v);
        if (p && p < m_end && *p == '<') {
            m_p = p;
            *out = QVariant(v);
            return endTag(tag);
        }
        break;
    }
    case Type::Base64:
        return depth == 0 && deferred(tag, out) ? true : base64(tag, out);
    case Type::Array:
        return array(tag, depth, out);
    case Type::Struct:
        return structure(tag, depth, out);
    case Type::Unknown:
        return false; // reported by the stream reader's path
    default:
        break;
    }
    // A scalar read from its text; a malformed one is reported by the stream reader's path.
    if (!scalarText(tag, false))
        return false;
    *out = ValueRules::readScalar(type, m_text);
    return out->isValid();
}

bool Scanner::base64(const Tag &tag, QVariant *out)
{
    Base64Decoder decoder;
    if (!tag.empty) {
        const char *const stop = textEnd();
        if (!stop)
            return false;
        const uchar *s = reinterpret_cast<const uchar *>(m_p);
        const uchar *const e = reinterpret_cast<const uchar *>(stop);
        if (decoder.feedPlain(s, int(e - s)) != int(e - s)) {
            // References or other characters: decode the text first.
            decoder = Base64Decoder();
            m_text.resize(int(e - s));
            const int n = decodeText(s, e, reinterpret_cast<ushort *>(m_text.data()));
            if (n < 0)
                return false;
            decoder.feed(reinterpret_cast<const ushort *>(m_text.constData()), n);
        }
        m_p = stop;
        if (!endTag(tag))
            return false;
    }
    if (!decoder.isValid())
        return false; // reported by the stream reader's path
    *out = QVariant(decoder.take());
    return true;
}

// Only a parameter of its own, and only one, since only one value can take over the body.
bool Scanner::deferred(const Tag &tag, QVariant *out)
{
    if (!m_defer || m_param < 0 || m_deferred.begin || tag.empty)
        return false;
    const char *const stop = textEnd();
    if (!stop || stop - m_p < m_defer)
        return false;
    const uchar *const s = reinterpret_cast<const uchar *>(m_p);
    const uchar *const e = reinterpret_cast<const uchar *>(stop);
    // Checked in pieces by the same decoder that decodes it later, so both agree.
    Base64Decoder check;
    for (const uchar *piece = s; piece != e;) {
        const int n = int(qMin<qptrdiff>(e - piece, Base64Piece));
        if (check.feedPlain(piece, n) != n)
            return false; // references or other characters: base64() decides
        check.drain(nullptr);
        piece += n;
    }
    if (!check.isValid())
        return false; // base64() finds the same and gives up
    const char *const begin = m_p;
    m_p = stop;
    if (!endTag(tag)) {
        m_p = begin;
        return false;
    }
    m_deferred = {begin, stop, m_param};
    *out = QVariant();
    return true;
}

bool Scanner::array(const Tag &tag, int depth, QVariant *out)
{
    if (depth >= MaxScannedDepth)
        return false;
    QVariantList list;
    if (!tag.empty) {
        skipBlank();
        Tag data;
        if (startTag(&data)) {
            if (data.size != 4 || std::memcmp(data.name, "data", 4) != 0)
                return false;
            if (!data.empty) {
                for (;;) {
                    skipBlank();
                    if (endTag(data))
                        break;
                    Tag item;
                    if (!startTag("value", &item))
                        return false;
                    QVariant decoded;
                    if (item.empty)
                        decoded = QVariant(QString(QLatin1String("")));
                    else if (!value(depth + 1, &decoded))
                        return false;
                    list.append(decoded);
                }
            }
            skipBlank();
        }
        if (!endTag(tag))
            return false;
    }
    *out = QVariant(list);
    return true;
}

bool Scanner::structure(const Tag &tag, int depth, QVariant *out)
{
    if (depth >= MaxScannedDepth)
        return false;
    QVariantMap map;
    if (!tag.empty) {
        for (;;) {
            skipBlank();
            if (endTag(tag))
                break;
            Tag member;
            Tag name;
            Tag value;
            if (!startTag("member", &member) || member.empty)
                return false;
            skipBlank();
            if (!startTag("name", &name) || !scalarText(name, false))
                return false;
            const QString memberName = m_names.shared(m_text.constData(), m_text.size());
            skipBlank();
            if (!startTag("value", &value))
                return false;
            QVariant decoded;
            if (value.empty)
                decoded = QVariant(QString(QLatin1String("")));
            else if (!this->value(depth + 1, &decoded))
                return false;
            skipBlank();
            if (!endTag(member))
                return false;
            map.insert(memberName, decoded);
        }
    }
    *out = QVariant(map);
    return true;
}

bool Scanner::run(StreamResult *result)
{
    if (!prolog())
        return false;
    Tag root;
    Tag kind;
    // Whitespace inside an element named string is content, even in the document element.
    if (!startTag(&root) || root.empty || equalsFolded(root.name, root.size, "string"))
        return false;
    skipBlank();
    if (!startTag(&kind))
        return false;
    StreamResult decoded;
    if (equalsFolded(kind.name, kind.size, "params")) {
        decoded.success = true;
        if (!kind.empty) {
            for (;;) {
                skipBlank();
                if (endTag(kind))
                    break;
                Tag param;
                Tag value;
                if (!startTag("param", &param) || param.empty)
                    return false;
                skipBlank();
                if (!startTag("value", &value))
                    return false;
                QVariant v;
                m_param = decoded.data.size();
                if (value.empty)
                    v = QVariant(QString(QLatin1String("")));
                else if (!this->value(0, &v))
                    return false;
                m_param = -1;
                skipBlank();
                if (!endTag(param))
                    return false;
                decoded.data.append(v);
            }
        }
    } else if (equalsFolded(kind.name, kind.size, "fault")) {
        Tag value;
        skipBlank();
        if (kind.empty || !startTag("value", &value))
            return false;
        QVariant v;
        if (value.empty)
            v = QVariant(QString(QLatin1String("")));
        else if (!this->value(0, &v))
            return false;
        skipBlank();
        if (!endTag(kind))
            return false;
        ValueRules::readFault(v, &decoded.errorCode, &decoded.errorString);
    } else {
        return false;
    }
    skipBlank();
    if (!endTag(root))
        return false;
    skipBlank();
    if (m_p != m_end)
        return false;
    *result = decoded;
    return true;
}

} // namespace

bool scanResponse(const QByteArray &body, StreamResult *result)
{
    return scanResponse(body, result, Extensions::Off);
}

bool scanResponse(const QByteArray &body, StreamResult *result, Extensions extensions)
{
    Scanner scanner(body, extensions);
    return scanner.run(result);
}

// A shorter text is not worth the second pass over it.
bool scanResponseInPlace(QByteArray *body, StreamResult *result, int longText)
{
    return scanResponseInPlace(body, result, longText, Extensions::Off);
}

bool scanResponseInPlace(QByteArray *body, StreamResult *result, int longText, Extensions extensions)
{
    if (body->size() < longText)
        return scanResponse(*body, result, extensions);
    body->detach(); // the text is read from the memory it is decoded into
    Scanner scanner(*body, extensions);
    scanner.deferLongBase64(qMax(1, longText));
    StreamResult scanned;
    if (!scanner.run(&scanned))
        return false;
    const Scanner::Deferred &text = scanner.deferred();
    if (text.begin) {
        // The bytes are written behind the text still to be read (three for every four
        // read, from the body's start), so the body becomes the value.
        char *const to = body->data();
        Base64Decoder decoder;
        int written = 0;
        for (const char *piece = text.begin; piece != text.end;) {
            const int n = int(qMin<qptrdiff>(text.end - piece, Base64Piece));
            decoder.feed(reinterpret_cast<const uchar *>(piece), n);
            written += decoder.drain(to + written);
            piece += n;
        }
        body->resize(written);
        body->squeeze(); // the text's pages go back
        scanned.data[text.param] = QVariant(*body);
        *body = QByteArray();
    }
    *result = scanned;
    return true;
}

} // namespace Tolvex
