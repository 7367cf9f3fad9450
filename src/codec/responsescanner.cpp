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
#include "valuerules_p.h"

#include <QtCore/QDateTime>

#include <cstring>

namespace Tolvex {

namespace {

// Text decoded at a time on that way.
constexpr int Base64Piece = 64 * 1024;

using Base64Text::Base64Decoder;

// Nesting this deep goes to the stream reader, which reports what lies beyond the bound.
constexpr int MaxScannedDepth = QueryPrivate::MaxNestingDepth - 56;

// What a byte of character data asks for.
enum ByteClass : uchar {
    Plain,  // copied as it is
    Refuse, // not taken here: a control character, or markup
    Amp,    // an entity or character reference
    Gt,     // '>', which may close a "]]>"
    Cr,     // a line end to normalise
    High,   // the first byte of a multi-byte UTF-8 sequence
};

struct ByteClasses
{
    uchar value[256];
    constexpr ByteClasses()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= 0x80 ? High : (c >= 0x20 && c < 0x7f ? Plain : Refuse);
        value[int('\t')] = Plain;
        value[int('\n')] = Plain;
        value[int('\r')] = Cr;
        value[int('&')] = Amp;
        value[int('>')] = Gt;
        value[int('<')] = Refuse;
    }
};
constexpr ByteClasses byteClasses;

// Characters taken here: those XML allows, less the ones whose handling by the reader
// is not worth depending on (C0 and C1 controls besides tab, line feed and carriage
// return, DEL, non-characters, the byte order mark).
inline bool acceptedCharacter(uint c)
{
    if (c < 0x80)
        return (c >= 0x20 && c < 0x7f) || c == 0x9 || c == 0xa;
    if (c < 0xa0)
        return false;
    if (c < 0xd800)
        return true;
    if (c < 0xe000)
        return false;
    if (c < 0x10000)
        return c <= 0xfffd && (c < 0xfdd0 || c > 0xfdef) && c != 0xfeff;
    return c <= 0x10ffff && (c & 0xfffe) != 0xfffe;
}

inline bool isBlankByte(uchar c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

inline bool isNameStart(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool isNameByte(uchar c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Character data [s, stop) as UTF-16 into out, which has room for stop - s units.
// Returns the number of units, or -1 for text left to the reader.
int decodeText(const uchar *s, const uchar *const stop, ushort *out)
{
    const uchar *const start = s;
    ushort *o = out;
    while (s < stop) {
        const uchar c = *s;
        switch (byteClasses.value[c]) {
        case Plain:
            *o++ = c;
            ++s;
            continue;
        case Gt:
            if (s - start >= 2 && s[-1] == ']' && s[-2] == ']')
                return -1; // "]]>" is not allowed in character data
            *o++ = c;
            ++s;
            continue;
        case Cr:
            // CR LF and a lone CR both read as LF.
            *o++ = '\n';
            ++s;
            if (s < stop && *s == '\n')
                ++s;
            continue;
        case Amp: {
            const uchar *q = s + 1;
            uint v = 0;
            if (q < stop && *q == '#') {
                ++q;
                int digits = 0;
                if (q < stop && *q == 'x') {
                    for (++q; q < stop; ++q, ++digits) {
                        const uchar d = *q;
                        uint h;
                        if (d >= '0' && d <= '9')
                            h = d - '0';
                        else if (d >= 'a' && d <= 'f')
                            h = d - 'a' + 10;
                        else if (d >= 'A' && d <= 'F')
                            h = d - 'A' + 10;
                        else
                            break;
                        v = v * 16 + h;
                        if (digits > 6)
                            return -1;
                    }
                } else {
                    for (; q < stop && *q >= '0' && *q <= '9'; ++q, ++digits) {
                        v = v * 10 + (*q - '0');
                        if (digits > 7)
                            return -1;
                    }
                }
                if (digits == 0 || q >= stop || *q != ';' || !acceptedCharacter(v))
                    return -1;
                s = q + 1;
            } else {
                const size_t left = size_t(stop - q);
                const auto is = [&](const char *name, size_t size) {
                    return left >= size && std::memcmp(q, name, size) == 0;
                };
                if (is("lt;", 3)) {
                    v = '<';
                    s = q + 3;
                } else if (is("gt;", 3)) {
                    v = '>';
                    s = q + 3;
                } else if (is("amp;", 4)) {
                    v = '&';
                    s = q + 4;
                } else if (is("quot;", 5)) {
                    v = '"';
                    s = q + 5;
                } else if (is("apos;", 5)) {
                    v = '\'';
                    s = q + 5;
                } else {
                    return -1;
                }
            }
            if (v >= 0x10000) {
                *o++ = ushort(0xd800 + ((v - 0x10000) >> 10));
                *o++ = ushort(0xdc00 + ((v - 0x10000) & 0x3ff));
            } else {
                *o++ = ushort(v);
            }
            continue;
        }
        case High: {
            // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
            const size_t left = size_t(stop - s);
            uint v;
            int size;
            const auto cont = [](uchar b) { return (b & 0xc0) == 0x80; };
            if (c < 0xc2) {
                return -1;
            } else if (c < 0xe0) {
                if (left < 2 || !cont(s[1]))
                    return -1;
                v = (uint(c & 0x1f) << 6) | (s[1] & 0x3f);
                size = 2;
            } else if (c < 0xf0) {
                if (left < 3 || !cont(s[1]) || !cont(s[2]) || (c == 0xe0 && s[1] < 0xa0)
                    || (c == 0xed && s[1] > 0x9f))
                    return -1;
                v = (uint(c & 0x0f) << 12) | (uint(s[1] & 0x3f) << 6) | (s[2] & 0x3f);
                size = 3;
            } else if (c < 0xf5) {
                if (left < 4 || !cont(s[1]) || !cont(s[2]) || !cont(s[3]) || (c == 0xf0 && s[1] < 0x90)
                    || (c == 0xf4 && s[1] > 0x8f))
                    return -1;
                v = (uint(c & 0x07) << 18) | (uint(s[1] & 0x3f) << 12) | (uint(s[2] & 0x3f) << 6) | (s[3] & 0x3f);
                size = 4;
            } else {
                return -1;
            }
            if (!acceptedCharacter(v))
                return -1;
            if (v >= 0x10000) {
                *o++ = ushort(0xd800 + ((v - 0x10000) >> 10));
                *o++ = ushort(0xdc00 + ((v - 0x10000) & 0x3ff));
            } else {
                *o++ = ushort(v);
            }
            s += size;
            continue;
        }
        default:
            return -1;
        }
    }
    return int(o - out);
}

bool isBlank(const QChar *c, int size)
{
    for (const QChar *end = c + size; c != end; ++c) {
        const ushort u = c->unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    return true;
}

using ValueRules::Type;

bool equalsFolded(const char *name, int size, const char *lower)
{
    const int n = int(std::strlen(lower));
    if (size != n)
        return false;
    for (int i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        if (c != lower[i])
            return false;
    }
    return true;
}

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
    QString m_names[64];
};

// The declaration, when there is one, in its usual forms only.
bool Scanner::prolog()
{
    static const char start[] = "<?xml version=";
    const size_t startSize = sizeof start - 1;
    if (size_t(m_end - m_p) < startSize || std::memcmp(m_p, start, startSize) != 0) {
        // No declaration: the body must start with the document element.
        return m_p < m_end && *m_p == '<';
    }
    const char *p = m_p + startSize;
    const auto quoted = [&](const char *expected, bool folded) {
        if (p >= m_end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(m_end - p)));
        if (!close)
            return false;
        const bool same = folded ? equalsFolded(p, int(close - p), expected)
                                 : (close - p == qptrdiff(std::strlen(expected))
                                    && std::memcmp(p, expected, size_t(close - p)) == 0);
        p = close + 1;
        return same;
    };
    if (!quoted("1.0", false))
        return false;
    static const char encoding[] = " encoding=";
    const size_t encodingSize = sizeof encoding - 1;
    if (size_t(m_end - p) >= encodingSize && std::memcmp(p, encoding, encodingSize) == 0) {
        p += encodingSize;
        if (!quoted("utf-8", true))
            return false;
    }
    while (p < m_end && *p == ' ')
        ++p;
    if (m_end - p >= 2 && p[0] == '?' && p[1] == '>')
        p += 2;
    else
        return false;
    m_p = p;
    skipBlank();
    return m_p < m_end && *m_p == '<';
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
        // Up to nine plain decimal digits are read here, anything else by the rules.
        const char *p = m_p;
        const bool negative = !tag.empty && p < m_end && *p == '-';
        if (negative)
            ++p;
        const char *digits = p;
        int v = 0;
        while (p < m_end && *p >= '0' && *p <= '9' && p - digits < 9)
            v = v * 10 + (*p++ - '0');
        if (!tag.empty && p > digits && p < m_end && *p == '<') {
            m_p = p;
            *out = QVariant(negative ? -v : v);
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
        const uchar *plain = s;
        while (plain != e && Base64Text::isPlainBase64Byte(*plain))
            ++plain;
        if (plain == e) {
            decoder.feed(s, int(e - s));
        } else {
            // References or other characters: decode the text first.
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
    for (const uchar *plain = s; plain != e; ++plain) {
        if (!Base64Text::isPlainBase64Byte(*plain))
            return false; // references or other characters: base64() decides
    }
    // Checked in pieces by the same decoder that decodes it later, so both agree.
    Base64Decoder check;
    for (const uchar *piece = s; piece != e;) {
        const int n = int(qMin<qptrdiff>(e - piece, Base64Piece));
        check.feed(piece, n);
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
            // Member names repeat from struct to struct: share one string per name.
            const int size = m_text.size();
            const QChar *chars = m_text.constData();
            const uint slot =
                size == 0 ? 0u : (uint(size) * 31u + chars[0].unicode() * 7u + chars[size - 1].unicode()) & 63u;
            QString &key = m_names[slot];
            if (key.isNull() || key != m_text)
                key = size == 0 ? QString(QLatin1String("")) : QString(chars, size);
            const QString memberName = key;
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
