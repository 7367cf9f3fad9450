// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "args.h"

#include <query_p.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cmath>
#include <limits>

namespace TolvexCall {

namespace {

// Turns command-line text into the QVariant values of XML-RPC calls. parseArgument reads one
// argument: parseValue tries a type prefix such as int:, then JSON, then falls back to plain text,
// and sendable asks the library whether the result can be encoded. parseCalls reads a whole batch
// from one JSON array and takes its arguments through fromJson and the same sendable check.
// Failures pass through this helper, which stores the reason if the caller gave a place for it and
// returns false, so a parser can refuse in one return statement. Both entry points write their
// output only after everything has succeeded.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Qt's number conversions skip white space at either end, so " 5" would convert without complaint;
// the numeric parsers call this to refuse it. The emptiness test comes first because front() and
// back() need at least one character. Empty text yields false here and is refused by the
// conversion itself.
bool hasSurroundingSpace(const QString &text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

bool parseInt(const QString &text, QVariant *value, QString *error)
{
    bool ok = false;
    // The explicit base 10 refuses 0x10 and reads 010 as ten, not as octal eight. Overflow also
    // clears ok, so 2147483648 ends in the error below.
    const int number = text.toInt(&ok, 10);
    if (!ok || hasSurroundingSpace(text))
        return fail(error, QStringLiteral("int:%1 is not a decimal integer in the 32-bit signed range "
                                          "(-2147483648 to 2147483647)").arg(text));
    *value = QVariant(number);
    return true;
}

bool parseDouble(const QString &text, QVariant *value, QString *error)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Qt converts words such as inf and nan with ok set, so finiteness needs its own test.
    if (!ok || hasSurroundingSpace(text) || !std::isfinite(number))
        return fail(error, QStringLiteral("double:%1 is not a finite number in range").arg(text));
    *value = QVariant(number);
    return true;
}

// The match is exact and case-sensitive: True, yes and "1 " are all refused.
bool parseBool(const QString &text, QVariant *value, QString *error)
{
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        *value = QVariant(true);
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        *value = QVariant(false);
        return true;
    }
    return fail(error, QStringLiteral("bool:%1 is not one of true, false, 1, 0").arg(text));
}

bool parseBase64(const QString &text, QVariant *value, QString *error)
{
    // Anything outside Latin-1 becomes '?', which the strict decoder refuses too.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    bool clean = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    // This looks at the original characters, not the converted bytes, so a character changed by
    // the Latin-1 conversion cannot slip in as a legal one. Empty text passes and gives an empty
    // byte array.
    for (const QChar c : text)
        clean = clean && c.unicode() < 128;
    if (!clean)
        return fail(error, QStringLiteral("base64:%1 is not Base64 text (only A-Z, a-z, 0-9, '+', '/' "
                                          "and '=' padding at the end)").arg(text));
    *value = QVariant(decoded.decoded);
    return true;
}

bool parseDateTime(const QString &text, QVariant *value, QString *error)
{
    // Qt's ISO parser is lenient (it ignores trailing text and accepts a date alone),
    // so check the shape first: the extended form with seconds and an optional zone.
    // Fractional seconds are refused because the wire form cannot carry them.
    static const QRegularExpression shape(QStringLiteral(
        "\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})?\\z"));
    const QString expected = QStringLiteral(
        "datetime:%1 is not an ISO 8601 date-time of the form YYYY-MM-DDThh:mm:ss "
        "followed by Z, +hh:mm, -hh:mm or nothing (local time)").arg(text);
    if (!shape.match(text).hasMatch())
        return fail(error, expected);
    // The pattern only counts digits, so month 13 or 30 February still gets this far; the
    // conversion and isValid() settle whether the moment exists.
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (!dateTime.isValid())
        return fail(error, QStringLiteral("datetime:%1 is not a valid date-time "
                                          "(out of range, or a local time that does not exist)").arg(text));
    *value = QVariant(dateTime);
    return true;
}

// Reached only with the extensions on, since parseValue checks that before calling. The variant
// must hold a qlonglong, the type that marks an i8 here as in jsonNumber.
bool parseI8(const QString &text, QVariant *value, QString *error)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || hasSurroundingSpace(text))
        return fail(error, QStringLiteral("i8:%1 is not a decimal integer in the 64-bit signed range "
                                          "(-9223372036854775808 to 9223372036854775807)").arg(text));
    *value = QVariant(number);
    return true;
}

// The prefix alone is the whole value, so any text after it is an error. The result is the same
// null pointer variant that fromJson makes from a JSON null.
bool parseNil(const QString &text, QVariant *value, QString *error)
{
    if (!text.isEmpty())
        return fail(error, QStringLiteral("nil:%1 takes no value: write nil:").arg(text));
    *value = QVariant::fromValue(nullptr);
    return true;
}

// JSON numbers carry no int/double distinction of their own: an integral value
// that fits in 32 bits is an int, anything else a double; with the extensions, an
// integer that fits in 64 bits is an i8, read from the text without a double between.
QVariant jsonNumber(const QJsonValue &json, Values values)
{
    const double number = json.toDouble();
    // The range is tested before the cast because casting a double outside int's range is
    // undefined. So 3.0 and 1e2 become the ints 3 and 100, while 2147483648 moves on to the cases
    // below.
    if (std::floor(number) == number && number >= std::numeric_limits<int>::min()
        && number <= std::numeric_limits<int>::max())
        return QVariant(static_cast<int>(number));
    if (values == Values::WithExtensions) {
        // For example, 9007199254740993 stays exact as an i8, whereas the double in number has
        // already rounded it to 9007199254740992. Without the extensions that rounded double is
        // what gets returned.
        const QVariant exact = json.toVariant();
        if (exact.userType() == QMetaType::LongLong)
            return exact;
    }
    return QVariant(number);
}

// Converts a JSON value depth first, calling itself for array elements and object members with the
// same values setting. On failure *value is left alone and error holds the reason from the
// innermost value that was refused.
bool fromJson(const QJsonValue &json, QVariant *value, QString *error, Values values)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        *value = QVariant(json.toBool());
        return true;
    case QJsonValue::Double:
        *value = jsonNumber(json, values);
        return true;
    case QJsonValue::String:
        *value = QVariant(json.toString());
        return true;
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = json.toArray();
        for (const QJsonValue &element : array) {
            QVariant item;
            // The nested call has already set error, so the partly built list is simply dropped.
            if (!fromJson(element, &item, error, values))
                return false;
            list.append(item);
        }
        *value = QVariant(list);
        return true;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = json.toObject();
        // QVariantMap sorts by key, so members do not keep the order in which they were written.
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVariant item;
            if (!fromJson(it.value(), &item, error, values))
                return false;
            map.insert(it.key(), item);
        }
        *value = QVariant(map);
        return true;
    }
    case QJsonValue::Null:
        if (values == Values::WithExtensions) {
            *value = QVariant::fromValue(nullptr);
            return true;
        }
        // Leaves the switch for the shared error below; returning true here would let a null
        // through in standard mode.
        break;
    case QJsonValue::Undefined:
        break;
    }
    return fail(error, QStringLiteral("JSON null is not allowed: standard XML-RPC has no nil value "
                                      "(--extensions sends it as nil)"));
}

// Parsing and the library's encoding check must agree on the extensions, so both derive from the
// one Values setting.
Tolvex::Extensions dialect(Values values)
{
    return values == Values::WithExtensions ? Tolvex::Extensions::On : Tolvex::Extensions::Off;
}

// A value the library would end the call for with fault 112 is, on the command line, a mistake.
bool sendable(const QString &text, const QVariant &value, QString *error, Values values)
{
    // An empty string means the library has no objection. The text parameter serves only to name
    // the argument in the message.
    const QString problem = Tolvex::QueryPrivate::encodingProblem(value, dialect(values));
    if (!problem.isEmpty())
        return fail(error, QStringLiteral("%1 cannot be sent: %2").arg(text, problem));
    return true;
}

// The value of one ARG, before the check that it can be sent.
bool parseValue(const QString &text, QVariant *value, QString *error, Values values)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // Only the first colon counts, so string:a:b gives "a:b". Text that starts with a colon has no
    // type, and an unknown prefix as in note:5 matches nothing below and goes on to the JSON
    // attempt.
    if (colon > 0) {
        const QStringView type = QStringView(text).left(colon);
        const QString rest = text.mid(colon + 1);
        if (type == QLatin1String("int"))
            return parseInt(rest, value, error);
        if (type == QLatin1String("double"))
            return parseDouble(rest, value, error);
        if (type == QLatin1String("bool"))
            return parseBool(rest, value, error);
        // The way to force text that would otherwise be read as JSON: string:5 sends "5", while a
        // bare 5 becomes an int.
        if (type == QLatin1String("string")) {
            *value = QVariant(rest);
            return true;
        }
        if (type == QLatin1String("base64"))
            return parseBase64(rest, value, error);
        if (type == QLatin1String("datetime"))
            return parseDateTime(rest, value, error);
        if (type == QLatin1String("i8") || type == QLatin1String("nil")) {
            // Sent as the string it reads would hide that the type is not available.
            if (values != Values::WithExtensions)
                return fail(error, QStringLiteral("%1 needs --extensions: standard XML-RPC has no %2 type")
                                       .arg(text, type.toString()));
            return type == QLatin1String("i8") ? parseI8(rest, value, error) : parseNil(rest, value, error);
        }
    }

    // Qt 5 parses only arrays and objects at the top level, so wrap the text; it is
    // JSON exactly when the wrapped text is an array of one element.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray("[") + text.toUtf8() + QByteArray("]"), &parseError);
    // The size test matters because of the wrapping: 1,2 becomes [1,2] with two elements and empty
    // text becomes [] with none. Neither is one JSON value, so both end up as plain strings.
    if (parseError.error == QJsonParseError::NoError && document.isArray()
        && document.array().size() == 1) {
        QVariant parsed;
        // Valid JSON that cannot be converted, such as null without the extensions, is an error
        // and does not fall back to text.
        if (!fromJson(document.array().at(0), &parsed, error, values))
            return false;
        *value = parsed;
        return true;
    }
    if (parseError.error == QJsonParseError::DeepNesting)
        return fail(error, QStringLiteral("JSON text nested too deeply to be read"));
    // A number beyond a double's range is valid JSON that Qt refuses; sending it as
    // text would hide the mistake.
    if (parseError.error == QJsonParseError::IllegalNumber) {
        // Matches the JSON number grammar over the whole text, so 1e999 is reported as out of
        // range. Text that draws the same parser error without this form is sent as a string.
        static const QRegularExpression number(
            QStringLiteral("\\A\\s*-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?\\s*\\z"));
        const QString trimmed = text.trimmed();
        // A bad number may sit inside a container, as in [1e999], where the pattern cannot match.
        // An opening bracket or brace is taken as enough sign that JSON was meant.
        if (number.match(text).hasMatch() || trimmed.startsWith(QLatin1Char('['))
            || trimmed.startsWith(QLatin1Char('{')))
            return fail(error, QStringLiteral("JSON number out of range (or malformed) in %1").arg(text));
    }

    *value = QVariant(text);
    return true;
}

} // namespace

bool parseArgument(const QString &text, QVariant *value, QString *error, Values values)
{
    // Parsing into a local keeps *value unchanged if either step fails, and sendable runs only on
    // a value that was parsed.
    QVariant parsed;
    if (!parseValue(text, &parsed, error, values) || !sendable(text, parsed, error, values))
        return false;
    *value = parsed;
    return true;
}

// Reads the batch all or nothing: one bad item refuses the whole text and leaves *calls as it was.
// There is no fallback to plain text and no type prefix here, so the JSON string "int:5" remains a
// string.
bool parseCalls(const QString &text, QList<BatchCall> *calls, QString *error, Values values)
{
    static const QString shape = QStringLiteral("CALLS must be a JSON array of [\"METHOD\", [ARG...]] pairs");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // The parser's offset counts bytes of the UTF-8 form, which runs ahead of the character
    // position after non-ASCII text.
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, shape + QStringLiteral(": %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isArray() || document.array().isEmpty())
        return fail(error, shape + QStringLiteral(", with at least one call"));
    const QJsonArray pairs = document.array();
    QList<BatchCall> read;
    for (int i = 0; i < pairs.size(); ++i) {
        // toArray() gives an empty array for anything else, so this is harmless before the type
        // check below. That check must pass before the two elements are used.
        const QJsonArray pair = pairs.at(i).toArray();
        const QString where = QStringLiteral("CALLS item %1").arg(i + 1);
        if (!pairs.at(i).isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isArray())
            return fail(error, where + QStringLiteral(" is not a [\"METHOD\", [ARG...]] pair"));
        BatchCall call;
        call.method = pair.at(0).toString();
        if (call.method.isEmpty())
            return fail(error, where + QStringLiteral(": METHOD is empty"));
        const QJsonArray args = pair.at(1).toArray();
        for (int a = 0; a < args.size(); ++a) {
            QVariant value;
            // A separate reason lets the position be put in front, as in "CALLS item 2, ARG 1:
            // ..." for the first argument of the second call.
            QString reason;
            // Rebuilds the argument's JSON text for sendable's message. QJsonDocument writes only
            // arrays and objects at the top level, so the value is wrapped, and mid() below
            // removes the two brackets: 5 becomes [5], then 5 again.
            const QString argument = QString::fromUtf8(QJsonDocument(QJsonArray{args.at(a)}).toJson(QJsonDocument::Compact));
            if (!fromJson(args.at(a), &value, &reason, values)
                || !sendable(argument.mid(1, argument.size() - 2), value, &reason, values))
                return fail(error, where + QStringLiteral(", ARG %1: %2").arg(a + 1).arg(reason));
            call.args.append(value);
        }
        read.append(call);
    }
    *calls = read;
    return true;
}

} // namespace TolvexCall
