// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_RESPONSETEXT_P_H
#define TOLVEXCLIENT_RESPONSETEXT_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstring>
#include <iterator>

namespace Tolvex {

// The bytes of the common shape of a response, as the scanner (responsescanner.cpp) and
// the feed (responsefeed.cpp) read them: both must take exactly the same text.
namespace ResponseText {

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
// *rewritten, when given, is set where the text held a reference or a carriage return,
// which UTF-8 of the result does not give back.
inline int decodeText(const uchar *s, const uchar *const stop, ushort *out, bool *rewritten = nullptr)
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
            if (rewritten)
                *rewritten = true;
            *o++ = '\n';
            ++s;
            if (s < stop && *s == '\n')
                ++s;
            continue;
        case Amp: {
            if (rewritten)
                *rewritten = true;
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
                // The five predefined entities, nothing else.
                static constexpr struct { char name[6]; size_t size; char value; } entities[] = {
                    {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
                };
                const size_t left = size_t(stop - q);
                const auto *e = std::begin(entities);
                while (e != std::end(entities) && !(left >= e->size && std::memcmp(q, e->name, e->size) == 0))
                    ++e;
                if (e == std::end(entities))
                    return -1;
                v = uchar(e->value);
                s = q + e->size;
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

inline bool isBlank(const QChar *c, int size)
{
    for (const QChar *end = c + size; c != end; ++c) {
        const ushort u = c->unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    return true;
}

inline bool equalsFolded(const char *name, int size, const char *lower)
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

// The XML declaration at the body's start, in its usual forms only: version "1.0", an
// optional encoding "UTF-8" in any letter case, either quote, spaces before "?>".
enum class Declaration {
    None, // the body does not start with one
    Usual, // *after is past its "?>"
    Other, // one of another form, or one broken off
    Incomplete, // more bytes are needed to tell (only when !complete)
};

// complete: [p, end) is the whole body; else more may follow.
inline Declaration readDeclaration(const char *p, const char *const end, bool complete, const char **after)
{
    static const char start[] = "<?xml version=";
    const qptrdiff startSize = sizeof start - 1;
    if (std::memcmp(p, start, size_t(qMin<qptrdiff>(end - p, startSize))) != 0)
        return Declaration::None;
    if (end - p < startSize)
        return complete ? Declaration::None : Declaration::Incomplete;
    const Declaration cut = complete ? Declaration::Other : Declaration::Incomplete;
    p += startSize;
    // 1: the expected text, 0: another, -1: the bytes ran out.
    const auto quoted = [&](const char *expected, bool folded) {
        if (p >= end)
            return -1;
        if (*p != '"' && *p != '\'')
            return 0;
        const char quote = *p++;
        const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
        if (!close)
            return -1;
        const bool same = folded ? equalsFolded(p, int(close - p), expected)
                                 : (close - p == qptrdiff(std::strlen(expected))
                                    && std::memcmp(p, expected, size_t(close - p)) == 0);
        p = close + 1;
        return same ? 1 : 0;
    };
    int q = quoted("1.0", false);
    if (q != 1)
        return q < 0 ? cut : Declaration::Other;
    static const char encoding[] = " encoding=";
    const qptrdiff encodingSize = sizeof encoding - 1;
    if (end - p < encodingSize && !complete)
        return Declaration::Incomplete;
    if (end - p >= encodingSize && std::memcmp(p, encoding, size_t(encodingSize)) == 0) {
        p += encodingSize;
        q = quoted("utf-8", true);
        if (q != 1)
            return q < 0 ? cut : Declaration::Other;
    }
    while (p < end && *p == ' ')
        ++p;
    if (end - p < 2)
        return cut;
    if (p[0] != '?' || p[1] != '>')
        return Declaration::Other;
    *after = p + 2;
    return Declaration::Usual;
}

// Up to nine plain decimal digits after an optional '-', from p: the end of them with
// their value, or null when there is no digit. The quick way of most ints; the rest are
// read by the value rules.
inline const char *readPlainInt(const char *p, const char *const end, int *value)
{
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *const digits = p;
    int v = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 9)
        v = v * 10 + (*p++ - '0');
    if (p == digits)
        return nullptr;
    *value = negative ? -v : v;
    return p;
}

// Member names repeat from struct to struct: one string per name, shared.
class NameCache
{
public:
    QString shared(const QChar *chars, int size)
    {
        const uint slot = size == 0 ? 0u : (uint(size) * 31u + chars[0].unicode() * 7u + chars[size - 1].unicode()) & 63u;
        QString &key = m_names[slot];
        if (key.isNull() || key != QStringView(chars, size))
            key = size == 0 ? QString(QLatin1String("")) : QString(chars, size);
        return key;
    }

private:
    QString m_names[64];
};

} // namespace ResponseText
} // namespace Tolvex

#endif
