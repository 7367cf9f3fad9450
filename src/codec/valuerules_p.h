// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_VALUERULES_P_H
#define TOLVEXCLIENT_VALUERULES_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "query_p.h"

namespace Tolvex {

// What a scalar's text means, the same for the encoder and every decoder. A text that is not a value
// of its type reads as nothing at all (the caller gives the invalid variant and
// warnMalformed), never as a value standing in for it. Whitespace around the text is
// layout, as pretty-printing servers write it.
namespace ValueRules {

// The XML-RPC types. A new one is an entry here and in typeNames, and its read and
// write functions.
enum class Type { String, Int, Double, Boolean, Base64, DateTime, Array, Struct, Nil, I8, Unknown };

struct TypeName
{
    const char *name; // lower case; tag names are compared as QString::toLower gives them
    int size;
    Type type;
    bool extension; // known only with Extensions::On
};
constexpr TypeName typeNames[] = {
    {"string", 6, Type::String, false},     {"i4", 2, Type::Int, false},
    {"int", 3, Type::Int, false},           {"double", 6, Type::Double, false},
    {"boolean", 7, Type::Boolean, false},   {"base64", 6, Type::Base64, false},
    {"datetime", 8, Type::DateTime, false}, {"datetime.iso8601", 16, Type::DateTime, false},
    {"array", 5, Type::Array, false},       {"struct", 6, Type::Struct, false},
    // The common extensions, bare and in the prefix Apache's extensions namespace uses.
    {"nil", 3, Type::Nil, true},            {"ex:nil", 6, Type::Nil, true},
    {"i8", 2, Type::I8, true},              {"ex:i8", 5, Type::I8, true},
};

// The entry an ASCII tag name names, in any letter case; null for none. Its name is
// then the tag name lower-cased.
template <typename Unit>
inline const TypeName *findType(const Unit *name, int size, Extensions extensions)
{
    for (const TypeName &known : typeNames) {
        if (known.size != size || (known.extension && extensions == Extensions::Off))
            continue;
        int i = 0;
        for (; i < size; ++i) {
            uint c = uint(name[i]);
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            if (c != uchar(known.name[i]))
                break;
        }
        if (i == size)
            return &known;
    }
    return nullptr;
}
template <typename Unit>
inline Type typeNamed(const Unit *name, int size, Extensions extensions)
{
    const TypeName *known = findType(name, size, extensions);
    return known ? known->type : Type::Unknown;
}
// Any tag name, lower-cased as QString::toLower does it.
const TypeName *findType(QStringView name, Extensions extensions);
inline Type typeNamed(QStringView name, Extensions extensions)
{
    const TypeName *known = findType(name, extensions);
    return known ? known->type : Type::Unknown;
}

// A scalar's text as its value: the invalid variant when it is not a value of its type.
// For String, Int, Double, Boolean, DateTime, Nil and I8 (base64 is decoded as it comes).
QVariant readScalar(Type type, const QString &text);

// "  42 " to 42: an optional sign and decimal digits, within 32 bits.
bool readInt(const QString &text, int *value);
// The same within 64 bits, for i8.
bool readI8(const QString &text, qlonglong *value);
// What nil decodes to: a null of its own type, apart from the invalid variant an
// undecodable value gives.
inline QVariant nilValue()
{
    return QVariant::fromValue(nullptr);
}
// What QString::toDouble reads, finite or not, with nothing lost to overflow.
bool readDouble(const QString &text, double *value);
// 0, 1, true or false, the words in any letter case.
bool readBoolean(const QString &text, bool *value);
// ISO 8601 with hyphens, or the compact 19980717T14:08:55 with an optional Z.
bool readDateTime(const QString &text, QDateTime *value);

// Scalars as the encoder writes them, at out, which has room for the text; each returns
// the new end. Numbers take at most MaxNumberText bytes.
constexpr int MaxNumberText = 32;
// Decimal digits with a leading "-", as QByteArray::number(value, 10).
char *writeInt(char *out, int value);
char *writeI8(char *out, qlonglong value);
// The shortest text that reads back as the same double.
char *writeDouble(char *out, double value);
// Standard Base64 alphabet with "=" padding and no line breaks, as QByteArray::toBase64().
char *writeBase64(char *out, const QByteArray &data);
inline qsizetype base64Size(const QByteArray &data)
{
    return 4 * ((qsizetype(data.size()) + 2) / 3);
}
// ISO 8601 with hyphens (Qt::ISODate): a Z for UTC, the offset for a fixed one, empty
// for an invalid date-time. The compact form is only read.
QByteArray dateTimeText(const QDateTime &value);

// A fault's code and text: the members faultCode and faultString of its struct, 0 and
// an empty text for what is missing or not a struct.
void readFault(const QVariant &value, int *code, QString *text);

// The decoders' warnings: a type without a decoding (typeName lower-cased), a value
// nested deeper than the bound, and a scalar whose text is not a value of its type.
void warnUnknownType(const QString &typeName);
void warnTooDeep(int bound);
// The warning for a scalar whose text is not a value of its type; typeName is the
// lower-cased tag name. Long texts are cut to their first 64 characters.
void warnMalformed(const QString &typeName, const QString &text);
// The text as that warning shows it: at most ShownLength characters and "...".
constexpr int ShownLength = 64;
QString shownText(const QString &text);

} // namespace ValueRules

} // namespace Tolvex

#endif
