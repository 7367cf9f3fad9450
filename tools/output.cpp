// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "output.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cmath>

namespace TolvexCall {

namespace {

// Turns a list of variants into JSON text by appending to one byte array that the helpers share.
// formatValues writes the outer array through appendList, which hands each element to appendValue.
// That picks the output by the variant's runtime type and goes back into appendList or appendMap
// for containers, so nesting is handled by recursion. Strings and map keys pass through
// appendString, which escapes quotes, backslashes and control bytes.
void appendString(QByteArray *out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out->append('"');
    for (const char c : utf8) {
        // Plain char may be signed, so without this cast a UTF-8 byte of 0x80 or above could test
        // as below 0x20 and index hex out of range.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
            if (byte < 0x20) {
                out->append("\\u00");
                out->append(hex[byte >> 4]);
                out->append(hex[byte & 0xf]);
            } else {
                out->append(c);
            }
        }
    }
    out->append('"');
}

void appendDouble(QByteArray *out, double number)
{
    // JSON has no literal for these; a string keeps them readable and distinct from null.
    if (std::isnan(number)) {
        out->append("\"NaN\"");
    } else if (std::isinf(number)) {
        out->append(number > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else {
        // A whole number has no decimal point here: 1.0 is written as 1, so only Typed output
        // tells it from an int.
        out->append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    }
}

// Declared ahead because lists and maps call it and it calls them.
void appendValue(QByteArray *out, const QVariant &value, Style style);

void appendList(QByteArray *out, const QVariantList &list, Style style)
{
    out->append('[');
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out->append(',');
        appendValue(out, list.at(i), style);
    }
    out->append(']');
}

void appendMap(QByteArray *out, const QVariantMap &map, Style style)
{
    out->append('{');
    // QVariantMap iterates in key order, so members come out sorted by key.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin())
            out->append(',');
        appendString(out, it.key());
        out->append(':');
        appendValue(out, it.value(), style);
    }
    out->append('}');
}

// The XML-RPC type name for --typed output, or null for a value the decoder
// could not decode (or that no decoder produces).
const char *typeName(const QVariant &value)
{
    // Also decides what appendValue will write: a type with no name here becomes null, and one
    // added here needs a case there too.
    switch (value.userType()) {
    case QMetaType::Int: return "int";
    case QMetaType::Double: return "double";
    case QMetaType::Bool: return "boolean";
    case QMetaType::QString: return "string";
    case QMetaType::QByteArray: return "base64";
    case QMetaType::QDateTime: return "dateTime";
    case QMetaType::QVariantList: return "array";
    case QMetaType::QVariantMap: return "struct";
    // The extensions' types, decoded only with --extensions.
    case QMetaType::LongLong: return "i8";
    case QMetaType::Nullptr: return "nil";
    default: return nullptr;
    }
}

void appendValue(QByteArray *out, const QVariant &value, Style style)
{
    const char *type = typeName(value);
    // Tested before the wrapper opens, so in Typed style an undecodable value is a bare null,
    // while nil is {"nil":null}.
    if (!type) {
        out->append("null");
        return;
    }
    // Opens the wrapper closed after the switch: the int 5 becomes {"int":5}.
    if (style == Style::Typed) {
        out->append("{\"");
        out->append(type);
        out->append("\":");
    }
    switch (value.userType()) {
    case QMetaType::Int:
        out->append(QByteArray::number(value.toInt()));
        break;
    case QMetaType::Double:
        appendDouble(out, value.toDouble());
        break;
    case QMetaType::Bool:
        out->append(value.toBool() ? "true" : "false");
        break;
    case QMetaType::QString:
        appendString(out, value.toString());
        break;
    case QMetaType::QByteArray:
        out->append('"');
        // Base64 text has no character that JSON must escape, so it skips appendString.
        out->append(value.toByteArray().toBase64());
        out->append('"');
        break;
    case QMetaType::QDateTime:
        // An unparsable date-time decodes as an invalid one, which has no text.
        appendString(out, value.toDateTime().toString(Qt::ISODate));
        break;
    case QMetaType::QVariantList:
        appendList(out, value.toList(), style);
        break;
    case QMetaType::QVariantMap:
        appendMap(out, value.toMap(), style);
        break;
    default:
        if (value.userType() == QMetaType::LongLong)
            out->append(QByteArray::number(value.toLongLong()));
        else
            out->append("null"); // nil
        break;
    }
    if (style == Style::Typed)
        out->append('}');
}

} // namespace

QByteArray formatValues(const QVariantList &values, Style style)
{
    QByteArray out;
    // The outer list bypasses appendValue, so it has no "array" wrapper even in Typed style; an
    // empty list gives [].
    appendList(&out, values, style);
    return out;
}

} // namespace TolvexCall
