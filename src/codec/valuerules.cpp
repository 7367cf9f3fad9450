// The meaning of a scalar's text, shared by every decoder.
#include "valuerules_p.h"

#include "TolvexClient/tolvexclient_log.h"

namespace Tolvex {

namespace ValueRules {

namespace {

bool isXmlSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// The text without the XML whitespace around it.
QStringRef trimmed(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && isXmlSpace(text.at(begin)))
        ++begin;
    while (end > begin && isXmlSpace(text.at(end - 1)))
        --end;
    return QStringRef(&text, begin, end - begin);
}

bool equalsFolded(QStringRef text, QLatin1String word)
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

} // namespace

Type typeNamed(QStringRef name)
{
    const QChar *c = name.constData();
    for (const QChar *end = c + name.size(); c != end; ++c) {
        if (c->unicode() >= 0x80) {
            // Every known name is ASCII, and some other letters lower-case into it.
            const QString lower = name.toString().toLower();
            for (const QChar l : lower) {
                if (l.unicode() >= 0x80)
                    return Type::Unknown;
            }
            return typeNamed(reinterpret_cast<const ushort *>(lower.constData()), lower.size());
        }
    }
    return typeNamed(reinterpret_cast<const ushort *>(name.constData()), name.size());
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
    default:
        return QVariant();
    }
}

bool readInt(const QString &text, int *value)
{
    const QStringRef t = trimmed(text);
    int i = 0;
    const bool negative = i < t.size() && t.at(i) == QLatin1Char('-');
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    if (i == t.size())
        return false;
    // The magnitude of the most negative int is one more than that of the largest.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const ushort u = t.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
        magnitude = magnitude * 10 + (u - '0');
        if (magnitude > limit)
            return false;
    }
    *value = int(negative ? -magnitude : magnitude);
    return true;
}

bool readDouble(const QString &text, double *value)
{
    const QStringRef t = trimmed(text);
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
    const QStringRef t = trimmed(text);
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
