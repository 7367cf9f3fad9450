// Encode: one variant to the text of one XML-RPC value element.
#include "query_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <cmath>

namespace Tolvex {

namespace {

// Joins opening literal, payload and closing literal in one allocation.
template<int OpenSize, int CloseSize>
QByteArray scalar(const char (&open)[OpenSize], const QByteArray &payload, const char (&close)[CloseSize])
{
    QByteArray text;
    text.reserve(OpenSize - 1 + payload.size() + CloseSize - 1);
    text.append(open, OpenSize - 1);
    text.append(payload);
    text.append(close, CloseSize - 1);
    return text;
}

// A CDATA section cannot hold "]]>": close the section after "]]" and let a new one
// start with ">".
QByteArray cdataPayload(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.contains("]]>"))
        utf8.replace("]]>", "]]]]><![CDATA[>");
    return utf8;
}

// The shortest text that reads back as the same double. QByteArray::number drops the
// sign of negative zero, so that one is written by hand. Infinities and NaN have no
// XML-RPC form; they go out as "inf", "-inf" and "nan", which QString::toDouble (and
// most peers) read back.
QByteArray doublePayload(double value)
{
    if (value == 0 && std::signbit(value))
        return QByteArrayLiteral("-0");
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Works on UTF-8 bytes: '&', '<' and '>' never occur inside a multi-byte sequence.
QByteArray QueryPrivate::escapeCharacterData(const QByteArray &utf8)
{
    int extra = 0;
    for (const char c : utf8) {
        if (c == '&')
            extra += 4;
        else if (c == '<' || c == '>')
            extra += 3;
    }
    if (extra == 0)
        return utf8;

    QByteArray escaped;
    escaped.reserve(utf8.size() + extra);
    for (const char c : utf8) {
        switch (c) {
        case '&':
            escaped.append("&amp;", 5);
            break;
        case '<':
            escaped.append("&lt;", 4);
            break;
        case '>':
            escaped.append("&gt;", 4);
            break;
        default:
            escaped.append(c);
        }
    }
    return escaped;
}

QByteArray QueryPrivate::marshal(const QVariant &value)
{
    switch (value.type()) {
    case QVariant::Bool:
        return scalar("<value><boolean>", QByteArray(value.toBool() ? "1" : "0"), "</boolean></value>\r\n");
    case QVariant::Int:
        return scalar("<value><int>", QByteArray::number(value.toInt(), 10), "</int></value>\r\n");
    case QVariant::Double:
        return scalar("<value><double>", doublePayload(value.toDouble()), "</double></value>\r\n");
    case QVariant::String:
        return scalar("<value><string><![CDATA[", cdataPayload(value.toString()), "]]></string></value>\r\n");
    case QVariant::ByteArray:
        return scalar("<value><base64>", value.toByteArray().toBase64(), "</base64></value>\r\n");
    case QVariant::DateTime:
        return scalar("<value><dateTime.iso8601>", value.toDateTime().toString(Qt::ISODate).toLatin1(),
                      "</dateTime.iso8601></value>\r\n");
    case QVariant::List: {
        QByteArray text("<value><array><data>\r\n");
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            text.append(marshal(element));
        text.append("</data></array></value>\r\n");
        return text;
    }
    case QVariant::StringList: {
        // Unlike a list, no line break after the opening and closing literals.
        QByteArray text("<value><array><data>");
        const QStringList list = value.toStringList();
        for (const QString &element : list) {
            const QByteArray payload = cdataPayload(element);
            text.append("<value><string><![CDATA[", 24);
            text.append(payload);
            text.append("]]></string></value>\r\n", 22);
        }
        text.append("</data></array></value>");
        return text;
    }
    case QVariant::Map: {
        QByteArray text("<value><struct>\r\n");
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text.append("<member>\r\n<name>");
            text.append(escapeCharacterData(it.key().toUtf8()));
            text.append("</name>\r\n");
            text.append(marshal(it.value()));
            text.append("</member>\r\n");
        }
        text.append("</struct></value>\r\n");
        return text;
    }
    default:
        qCWarning(TOLVEXCLIENT_LOG) << "Failed to marshal unknown variant type:" << value.type();
        return QByteArray();
    }
}

} // namespace Tolvex
