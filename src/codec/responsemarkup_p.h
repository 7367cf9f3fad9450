// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_RESPONSEMARKUP_P_H
#define TOLVEXCLIENT_RESPONSEMARKUP_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include "query_p.h"

#include <QtCore/QVector>
#include <QtCore/QXmlStreamReader>

namespace Tolvex {

// The rules by which response bytes become the tree the DOM decoder walks. Both the
// tree builder (setResponseContent) and the streaming decoder follow them.
namespace ResponseMarkup {

// Failure texts of our own, beside the reader's.
QString dtdRefused();
QString noRootElement();
QString tooManyAttributes();

// More attributes than this on one element refuse the body (attributelimit.cpp): the
// reader's cost grows with the square of one element's attributes. At 64 a body made
// of nothing but attributes reads in under twice the time of plain markup.
constexpr int MaxAttributes = 64;

// True, with the failure and its position, when an element of the body has more than
// MaxAttributes attributes. Every reader of a response asks this first.
bool attributeFlood(const QByteArray &body, QString *errorMessage, int *errorLine, int *errorColumn);

// The reader takes the body as UTF-8: no UTF-16 or UTF-32 marks, no other encoding declared.
bool readAsUtf8(const QByteArray &body);

// For ASCII bytes: equal to the lower-case literal once lower-cased.
inline bool equalsAsciiFolded(const char *bytes, int size, const char *lower)
{
    for (int i = 0; i < size; ++i) {
        char c = bytes[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        if (c != lower[i] || lower[i] == '\0')
            return false;
    }
    return lower[size] == '\0';
}

inline bool isXmlWhitespace(QStringView text)
{
    const QChar *c = text.data();
    const QChar *const end = c + text.size();
    for (; c != end; ++c) {
        const ushort u = c->unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    return true;
}

inline bool isTag(QStringView name, QLatin1String tag)
{
    return name.compare(tag, Qt::CaseInsensitive) == 0;
}

// Whitespace-only text inside a "string" element is content.
inline bool keepsWhitespace(QStringView name)
{
    return isTag(name, QLatin1String("string"));
}

// Whitespace-only text inside a "value" element is content while it has no element child.
inline bool isValueTag(QStringView name)
{
    return isTag(name, QLatin1String("value"));
}

// A run of character data the stream decoder reads from the body itself: the reader
// is handed the body without it. `element` counts start tags from 1.
struct ElidedRun
{
    qint64 element;
    int begin;
    int end;
};

// Tokens of one reader, with the elided runs put back as character data right after
// the start tag they follow, and the element depth kept (the number of open elements
// once the current token is taken into account).
class Tokens
{
public:
    explicit Tokens(QXmlStreamReader *reader, const QByteArray *body = nullptr,
                    const QVector<ElidedRun> *elided = nullptr)
        : m_reader(reader)
        , m_body(body)
        , m_elided(elided)
    {
    }

    QXmlStreamReader::TokenType next()
    {
        if (m_elisionPending) {
            m_elisionPending = false;
            m_synthetic = true;
            m_syntheticText.clear();
            m_syntheticMade = false;
            return m_type = QXmlStreamReader::Characters;
        }
        m_synthetic = false;
        m_type = m_reader->readNext();
        if (m_type == QXmlStreamReader::StartElement) {
            ++m_depth;
            ++m_starts;
            if (m_elided && m_nextElided < m_elided->size() && m_elided->at(m_nextElided).element == m_starts) {
                m_current = m_elided->at(m_nextElided++);
                m_elisionPending = true;
            }
        } else if (m_type == QXmlStreamReader::EndElement) {
            --m_depth;
        }
        return m_type;
    }

    QXmlStreamReader::TokenType type() const { return m_type; }
    bool atEnd() const { return !m_elisionPending && m_reader->atEnd(); }
    int depth() const { return m_depth; }
    QXmlStreamReader *reader() const { return m_reader; }

    bool isCDATA() const { return !m_synthetic && m_reader->isCDATA(); }
    // Character data put back from the body: its bytes are ASCII.
    bool isElided() const { return m_synthetic; }
    const char *elidedData() const { return m_body->constData() + m_current.begin; }
    int elidedSize() const { return m_current.end - m_current.begin; }

    QStringView text()
    {
        if (!m_synthetic)
            return m_reader->text();
        if (!m_syntheticMade) {
            m_syntheticText = QString::fromLatin1(elidedData(), elidedSize());
            m_syntheticMade = true;
        }
        return QStringView(m_syntheticText);
    }
    QStringView qualifiedName() const { return m_reader->qualifiedName(); }

    // Reads on until the element open at `depth` (counted as depth() counts) is closed.
    void skipTo(int depth)
    {
        while (m_depth >= depth) {
            if (next() == QXmlStreamReader::Invalid)
                return;
        }
    }

private:
    QXmlStreamReader *m_reader;
    const QByteArray *m_body;
    const QVector<ElidedRun> *m_elided;
    int m_nextElided = 0;
    ElidedRun m_current{0, 0, 0};
    bool m_elisionPending = false;
    bool m_synthetic = false;
    bool m_syntheticMade = false;
    QString m_syntheticText;
    QXmlStreamReader::TokenType m_type = QXmlStreamReader::NoToken;
    int m_depth = 0;
    qint64 m_starts = 0;
};

// Builds the element whose start tag is the current token, with everything inside it,
// by the rules above; elements deeper than QueryPrivate::MaxElementDepth are left out.
// Returns with the element's end tag as the current token (or at a reader error).
QDomElement buildElement(QDomDocument &document, Tokens &tokens);

// The reader's verdict on the body as setResponseContent reads it, without building
// anything: false with the message and position setResponseContent would report.
bool checkResponseSyntax(const QByteArray &body, QString *errorMessage, int *errorLine, int *errorColumn);

} // namespace ResponseMarkup

} // namespace Tolvex

#endif
