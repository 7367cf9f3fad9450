// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The XML-RPC value rules: type names, scalar text to value and back, base64,
// date-times and fault members, for the encoder and every decoder.
#include "valuerules_p.h"

#include "base64decoder_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QLocale>
#include <QtCore/QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>

namespace Tolvex {

namespace ValueRules {

namespace {

bool isXmlSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// The text without the XML whitespace around it.
QStringView trimmed(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && isXmlSpace(text.at(begin)))
        ++begin;
    while (end > begin && isXmlSpace(text.at(end - 1)))
        --end;
    return QStringView(text).mid(begin, end - begin);
}

bool equalsFolded(QStringView text, QLatin1String word)
{
    if (text.size() != word.size())
        return false;
    for (int i = 0; i < word.size(); ++i) {
        ushort u = text.at(i).unicode();
        if (u >= 'A' && u <= 'Z')
            u = ushort(u + ('a' - 'A'));
        if (u != uchar(word.at(i).toLatin1()))
            return false;
    }
    return true;
}

using Base64Text::base64Alphabet;

// Two Base64 characters for each 12 bits, so that three bytes take two look-ups.
struct Base64Pairs
{
    char pairs[4096][2];
    constexpr Base64Pairs()
        : pairs()
    {
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = base64Alphabet[i >> 6];
            pairs[i][1] = base64Alphabet[i & 0x3f];
        }
    }
};
constexpr Base64Pairs base64Pairs;

} // namespace

const TypeName *findType(QStringView name, Extensions extensions)
{
    const QChar *c = name.data();
    for (const QChar *end = c + name.size(); c != end; ++c) {
        if (c->unicode() >= 0x80) {
            // Every known name is ASCII, and some other letters lower-case into it.
            const QString lower = name.toString().toLower();
            for (const QChar l : lower) {
                if (l.unicode() >= 0x80)
                    return nullptr;
            }
            return findType(reinterpret_cast<const ushort *>(lower.constData()), lower.size(), extensions);
        }
    }
    return findType(reinterpret_cast<const ushort *>(name.data()), name.size(), extensions);
}

QVariant readScalar(Type type, const QString &text)
{
    switch (type) {
    case Type::String:
        return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
    case Type::Int: {
        int v = 0;
        return readInt(text, &v) ? QVariant(v) : QVariant();
    }
    case Type::Double: {
        double v = 0;
        return readDouble(text, &v) ? QVariant(v) : QVariant();
    }
    case Type::Boolean: {
        bool v = false;
        return readBoolean(text, &v) ? QVariant(v) : QVariant();
    }
    case Type::DateTime: {
        QDateTime v;
        return readDateTime(text, &v) ? QVariant(v) : QVariant();
    }
    case Type::I8: {
        qlonglong v = 0;
        return readI8(text, &v) ? QVariant(v) : QVariant();
    }
    case Type::Nil:
        // <nil/>: anything but layout inside is not a nil.
        return trimmed(text).isEmpty() ? nilValue() : QVariant();
    default:
        return QVariant();
    }
}

namespace {

// An optional sign and decimal digits within [-2^(bits-1), 2^(bits-1) - 1].
bool readInteger(const QString &text, int bits, qint64 *value)
{
    const QStringView t = trimmed(text);
    int i = 0;
    const bool negative = i < t.size() && t.at(i) == QLatin1Char('-');
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    if (i == t.size())
        return false;
    // The magnitude of the most negative value is one more than that of the largest.
    const quint64 limit = (quint64(1) << (bits - 1)) - (negative ? 0 : 1);
    quint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const ushort u = t.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
        const uint digit = u - '0';
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

} // namespace

bool readInt(const QString &text, int *value)
{
    qint64 v = 0;
    if (!readInteger(text, 32, &v))
        return false;
    *value = int(v);
    return true;
}

bool readI8(const QString &text, qlonglong *value)
{
    qint64 v = 0;
    if (!readInteger(text, 64, &v))
        return false;
    *value = v;
    return true;
}

bool readDouble(const QString &text, double *value)
{
    const QStringView t = trimmed(text);
    // toDouble would also skip other Unicode spaces.
    if (t.isEmpty() || t.at(0).isSpace() || t.at(t.size() - 1).isSpace())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

bool readBoolean(const QString &text, bool *value)
{
    const QStringView t = trimmed(text);
    if (t == QLatin1String("1") || equalsFolded(t, QLatin1String("true"))) {
        *value = true;
        return true;
    }
    if (t == QLatin1String("0") || equalsFolded(t, QLatin1String("false"))) {
        *value = false;
        return true;
    }
    return false;
}

bool readDateTime(const QString &text, QDateTime *value)
{
    const QString t = trimmed(text).toString();
    const int n = t.size();
    QDateTime parsed;
    if ((n == 17 || n == 18) && t.at(4) != QLatin1Char('-') && t.at(11) == QLatin1Char(':')) {
        // Compact form 19980717T14:08:55, with a trailing Z for UTC.
        if (t.endsWith(QLatin1Char('Z'))) {
            parsed = QDateTime::fromString(t.left(17), QStringLiteral("yyyyMMddTHH:mm:ss"));
            parsed.setTimeSpec(Qt::UTC);
        } else {
            parsed = QDateTime::fromString(t, QStringLiteral("yyyyMMddTHH:mm:ss"));
        }
    } else {
        parsed = QDateTime::fromString(t, Qt::ISODate);
    }
    if (!parsed.isValid())
        return false;
    *value = parsed;
    return true;
}

namespace {

// Unsigned arithmetic of the value's own width: an int takes no 64-bit divisions.
template <typename Unsigned>
char *writeDecimal(char *out, bool negative, Unsigned magnitude)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *out++ = '-';
    while (n)
        *out++ = digits[--n];
    return out;
}

} // namespace

char *writeInt(char *out, int value)
{
    return writeDecimal(out, value < 0, value < 0 ? 0u - unsigned(value) : unsigned(value));
}

char *writeI8(char *out, qlonglong value)
{
    return writeDecimal(out, value < 0, value < 0 ? 0u - quint64(value) : quint64(value));
}

// Laid out as QByteArray::number(value, 'g', QLocale::FloatingPointShortest) lays it
// out: exponent form when the decimal exponent is below -4 or when plain digits would
// be longer. QByteArray::number drops the sign of negative zero, so that one is
// written by hand. Infinities and NaN have no XML-RPC form; they go out as "inf",
// "-inf" and "nan", which QString::toDouble (and most peers) read back.
char *writeDouble(char *out, double value)
{
    if (value == 0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (!std::isfinite(value)) {
        const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        std::memcpy(out, text.constData(), size_t(text.size()));
        return out + text.size();
    }

    // d.ddde+XX: the shortest digits that round-trip, and the decimal exponent.
    char scientific[32];
    const std::to_chars_result r = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                                 std::chars_format::scientific);
    char digits[20];
    int count = 0;
    const char *p = scientific;
    for (; p != r.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    const int point = exponent + 1; // digits before the decimal point

    // Plain digits are used unless the exponent form is shorter: 1e+06, but 100000.
    int cutoff = count + 4; // "e", sign, one exponent digit, plus a second one below
    if (point > 0) {
        cutoff += point <= 10 ? 1 : (point > 100 ? 2 : 1);
        if (count > point)
            ++cutoff; // a decimal point in plain form only
    } else {
        cutoff = 6;
    }

    if (value < 0)
        *out++ = '-';
    if (point != count && (point <= -4 || point > cutoff)) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, size_t(count - 1));
            out += count - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *out++ = '0';
        return writeInt(out, magnitude);
    }
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', size_t(-point));
        out += -point;
        std::memcpy(out, digits, size_t(count));
        return out + count;
    }
    if (point >= count) {
        std::memcpy(out, digits, size_t(count));
        out += count;
        std::memset(out, '0', size_t(point - count));
        return out + (point - count);
    }
    std::memcpy(out, digits, size_t(point));
    out += point;
    *out++ = '.';
    std::memcpy(out, digits + point, size_t(count - point));
    return out + (count - point);
}

char *writeBase64(char *out, const QByteArray &data)
{
    const uchar *in = reinterpret_cast<const uchar *>(data.constData());
    const uchar *const end = in + data.size();
    // Six bytes at a time, read as one word of eight (two read again next time).
    for (; end - in >= 8; in += 6) {
        quint64 word;
        std::memcpy(&word, in, 8);
        const quint64 bits = qFromBigEndian(word);
        std::memcpy(out, base64Pairs.pairs[bits >> 52], 2);
        std::memcpy(out + 2, base64Pairs.pairs[(bits >> 40) & 0xfff], 2);
        std::memcpy(out + 4, base64Pairs.pairs[(bits >> 28) & 0xfff], 2);
        std::memcpy(out + 6, base64Pairs.pairs[(bits >> 16) & 0xfff], 2);
        out += 8;
    }
    for (; end - in >= 3; in += 3) {
        const uint bits = uint(in[0]) << 16 | uint(in[1]) << 8 | in[2];
        std::memcpy(out, base64Pairs.pairs[bits >> 12], 2);
        std::memcpy(out + 2, base64Pairs.pairs[bits & 0xfff], 2);
        out += 4;
    }
    if (end - in == 2) {
        const uint bits = uint(in[0]) << 16 | uint(in[1]) << 8;
        out[0] = base64Alphabet[bits >> 18];
        out[1] = base64Alphabet[(bits >> 12) & 0x3f];
        out[2] = base64Alphabet[(bits >> 6) & 0x3f];
        out[3] = '=';
        out += 4;
    } else if (end - in == 1) {
        const uint bits = uint(in[0]) << 16;
        out[0] = base64Alphabet[bits >> 18];
        out[1] = base64Alphabet[(bits >> 12) & 0x3f];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

QByteArray dateTimeText(const QDateTime &value)
{
    return value.toString(Qt::ISODate).toLatin1();
}

void readFault(const QVariant &value, int *code, QString *text)
{
    const QVariantMap fault = value.toMap();
    *code = fault.value(QStringLiteral("faultCode")).toInt();
    *text = fault.value(QStringLiteral("faultString")).toString();
}

QString shownText(const QString &text)
{
    return text.size() > ShownLength ? text.left(ShownLength) + QStringLiteral("...") : text;
}

void warnUnknownType(const QString &typeName)
{
    qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal unknown type" << typeName;
}

void warnTooDeep(int bound)
{
    qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal value nested deeper than" << bound << "levels";
}

void warnMalformed(const QString &typeName, const QString &text)
{
    qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal malformed value of type" << typeName << shownText(text);
}

} // namespace ValueRules

} // namespace Tolvex
