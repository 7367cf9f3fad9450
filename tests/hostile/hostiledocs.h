// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_HOSTILEDOCS_H
#define TOLVEX_HOSTILEDOCS_H

// Hostile response bodies, shared by the decode tests, the over-HTTP tests and the
// measurement tool.

#include "variantdepth.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace HostileDocs {

inline QByteArray head() { return QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>"); }
inline QByteArray tail() { return QByteArrayLiteral("</param></params></methodResponse>\r\n"); }
inline QByteArray message(const QByteArray &value) { return head() + value + tail(); }

// depth arrays (or structs) inside each other around an int.
inline QByteArray nestedArrays(int depth)
{
    QByteArray open = QByteArrayLiteral("<value><array><data>").repeated(depth);
    QByteArray close = QByteArrayLiteral("</data></array></value>").repeated(depth);
    return message(open + "<value><int>7</int></value>" + close);
}
inline QByteArray nestedStructs(int depth)
{
    QByteArray open = QByteArrayLiteral("<value><struct><member><name>m</name>").repeated(depth);
    QByteArray close = QByteArrayLiteral("</member></struct></value>").repeated(depth);
    return message(open + "<value><int>7</int></value>" + close);
}
// depth elements of no XML-RPC meaning inside one value.
inline QByteArray nestedPlain(int depth)
{
    return message("<value>" + QByteArrayLiteral("<a>").repeated(depth) + QByteArrayLiteral("</a>").repeated(depth)
                   + "</value>");
}

// Ten levels of ten references each: 10^9 expansions of "lol".
inline QByteArray billionLaughs()
{
    QByteArray dtd = "<!DOCTYPE methodResponse [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&lol" + QByteArray::number(i - 1) + ';';
        dtd += "\">\n";
    }
    dtd += "]>\n";
    return "<?xml version=\"1.0\"?>\n" + dtd
           + "<methodResponse><params><param><value><string>&lol9;</string></value></param></params></methodResponse>";
}

// One 100 KB entity referenced 20,000 times: 2 GB once expanded, from a 180 KB body.
inline QByteArray quadraticBlowup()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse [<!ENTITY a \"" + QByteArray(100 * 1024, 'a')
           + "\">]>\n<methodResponse><params><param><value><string>" + QByteArrayLiteral("&a;").repeated(20000)
           + "</string></value></param></params></methodResponse>";
}

inline QByteArray externalEntity(const QByteArray &systemId)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse [<!ENTITY x SYSTEM \"" + systemId
           + "\">]>\n<methodResponse><params><param><value><string>&x;</string></value></param></params>"
             "</methodResponse>";
}
inline QByteArray externalDtd(const QByteArray &systemId)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse SYSTEM \"" + systemId
           + "\">\n<methodResponse><params><param><value><string>x</string></value></param></params></methodResponse>";
}
inline QByteArray externalParameterEntity(const QByteArray &systemId)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse [<!ENTITY % p SYSTEM \"" + systemId
           + "\"> %p;]>\n<methodResponse><params><param><value><string>x</string></value></param></params>"
             "</methodResponse>";
}

// count small values in one array.
inline QByteArray manyValues(int count)
{
    return message("<value><array><data>" + QByteArrayLiteral("<value><int>1</int></value>").repeated(count)
                   + "</data></array></value>");
}

// One string value of the given size.
inline QByteArray bigString(qsizetype bytes)
{
    QByteArray body = head() + "<value><string>";
    body.append(QByteArray(int(bytes), 'x'));
    body.append("</string></value>" + tail());
    return body;
}

// One value element carrying count attributes (XML-RPC uses none).
inline QByteArray manyAttributes(int count)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    return message("<value" + attributes + "><int>1</int></value>");
}

// The same document in UTF-16 (little-endian, with a byte order mark).
inline QByteArray utf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
}

// count attributes spread over values of perElement attributes each, in one array.
inline QByteArray spreadAttributes(int count, int perElement)
{
    QByteArray values;
    for (int i = 0; i < count; i += perElement) {
        values += "<value";
        for (int j = i; j < qMin(count, i + perElement); ++j)
            values += " a" + QByteArray::number(j - i) + "=\"\"";
        values += "><int>1</int></value>";
    }
    return message("<value><array><data>" + values + "</data></array></value>");
}

// depth structs whose members have no name element around an array of count empty
// values: finding each member's name searches everything below it.
inline QByteArray namelessStructs(int depth, int count)
{
    return message(QByteArrayLiteral("<value><struct><member>").repeated(depth) + "<value><array><data>"
                   + QByteArrayLiteral("<value/>").repeated(count) + "</data></array></value>"
                   + QByteArrayLiteral("</member></struct></value>").repeated(depth));
}

using TestSupport::containerDepth;

} // namespace HostileDocs

#endif
