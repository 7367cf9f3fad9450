// Decode: one XML-RPC value element to a variant.
#include "query_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QDateTime>

namespace Tolvex {

namespace {

bool hasElementChild(const QDomElement &element)
{
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            return true;
    }
    return false;
}

} // namespace

// The first descendant element of root with exactly this tag name, in document order;
// the first item elementsByTagName would give, without building the list.
QDomElement QueryPrivate::firstDescendant(const QDomNode &root, const QString &tagName)
{
    QDomNode node = root.firstChild();
    while (!node.isNull()) {
        if (node.isElement() && node.nodeName() == tagName)
            return node.toElement();
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // Climb until a following sibling turns up, but never above root.
        while (node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node == root)
                return QDomElement();
        }
        node = node.nextSibling();
    }
    return QDomElement();
}

QDateTime QueryPrivate::parseDateTime(const QString &text)
{
    const int n = text.size();
    if ((n == 17 || n == 18) && text.at(4) != QLatin1Char('-') && text.at(11) == QLatin1Char(':')) {
        // Compact form 19980717T14:08:55, with a trailing Z for UTC.
        if (text.endsWith(QLatin1Char('Z'))) {
            QDateTime utc = QDateTime::fromString(text.left(17), QStringLiteral("yyyyMMddTHH:mm:ss"));
            utc.setTimeSpec(Qt::UTC);
            return utc;
        }
        return QDateTime::fromString(text, QStringLiteral("yyyyMMddTHH:mm:ss"));
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

QVariant QueryPrivate::demarshalAt(const QDomElement &value, int depth)
{
    if (depth > QueryPrivate::MaxNestingDepth) {
        qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal value nested deeper than" << QueryPrivate::MaxNestingDepth
                                    << "levels";
        return QVariant();
    }

    // A value without a type element is a string.
    if (!value.isNull() && !hasElementChild(value))
        return QVariant(value.text());

    const QDomElement typeElement = value.firstChild().toElement();
    const QString typeName = typeElement.tagName().toLower();

    if (typeName == QLatin1String("string"))
        return QVariant(typeElement.text());
    if (typeName == QLatin1String("i4") || typeName == QLatin1String("int"))
        return QVariant(typeElement.text().toInt(nullptr, 10));
    if (typeName == QLatin1String("double"))
        return QVariant(typeElement.text().toDouble());
    if (typeName == QLatin1String("boolean")) {
        const QString text = typeElement.text();
        return QVariant(text.toLower() == QLatin1String("true") || text == QLatin1String("1"));
    }
    if (typeName == QLatin1String("base64"))
        return QVariant(QByteArray::fromBase64(typeElement.text().toLatin1()));
    if (typeName == QLatin1String("datetime") || typeName == QLatin1String("datetime.iso8601"))
        return QVariant(parseDateTime(typeElement.text()));
    if (typeName == QLatin1String("array")) {
        QVariantList list;
        const QDomNode data = typeElement.firstChild();
        for (QDomNode node = data.firstChild(); !node.isNull(); node = node.nextSibling())
            list.append(demarshalAt(node.toElement(), depth + 1));
        return QVariant(list);
    }
    if (typeName == QLatin1String("struct")) {
        static const QString nameTag = QStringLiteral("name");
        static const QString valueTag = QStringLiteral("value");
        QVariantMap map;
        for (QDomNode member = typeElement.firstChild(); !member.isNull(); member = member.nextSibling()) {
            const QString name = firstDescendant(member, nameTag).text();
            map[name] = demarshalAt(firstDescendant(member, valueTag), depth + 1);
        }
        return QVariant(map);
    }

    qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal unknown type" << typeName;
    return QVariant();
}

QVariant QueryPrivate::demarshal(const QDomElement &value)
{
    return demarshalAt(value, 0);
}

} // namespace Tolvex
