// Decode: one XML-RPC value element to a variant.
#include "query_p.h"

#include "TolvexClient/tolvexclient_log.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QVector>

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

// A node's identity: its shared private part.
class NodeKey : public QDomNode
{
public:
    explicit NodeKey(const QDomNode &node)
        : QDomNode(node)
    {
    }
    const void *key() const { return impl; }
};

const void *keyOf(const QDomNode &node)
{
    return NodeKey(node).key();
}

// firstDescendant for every member of one value, each node's answer found once. A
// member's search walks the members nested in it too; without the memo each level of
// nesting would walk its whole subtree again (nameless members nested hundreds deep).
class FirstDescendants
{
public:
    explicit FirstDescendants(const QString &tagName)
        : m_tagName(tagName)
    {
    }

    QDomElement of(const QDomNode &root)
    {
        const auto known = m_found.constFind(keyOf(root));
        if (known != m_found.constEnd())
            return known.value();
        // Depth-first in document order; every node left without a find has none.
        m_open.resize(0);
        m_open.append({root, root.firstChild()});
        while (!m_open.isEmpty()) {
            Frame &top = m_open.last();
            if (top.child.isNull()) {
                m_found.insert(keyOf(top.node), QDomElement());
                m_open.removeLast();
                if (!m_open.isEmpty())
                    m_open.last().child = m_open.last().child.nextSibling();
                continue;
            }
            const QDomNode child = top.child;
            QDomElement found;
            if (child.isElement() && child.nodeName() == m_tagName) {
                found = child.toElement();
            } else if (child.hasChildNodes()) {
                const auto inner = m_found.constFind(keyOf(child));
                if (inner == m_found.constEnd()) {
                    m_open.append({child, child.firstChild()});
                    continue;
                }
                found = inner.value();
            }
            if (found.isNull()) {
                top.child = child.nextSibling();
                continue;
            }
            // The first find is the answer of every node still open.
            for (const Frame &frame : qAsConst(m_open))
                m_found.insert(keyOf(frame.node), found);
            return found;
        }
        return QDomElement();
    }

private:
    struct Frame
    {
        QDomNode node;
        QDomNode child; // the next child to look at
    };
    const QString m_tagName;
    QHash<const void *, QDomElement> m_found;
    QVector<Frame> m_open;
};

struct Descendants
{
    FirstDescendants names{QStringLiteral("name")};
    FirstDescendants values{QStringLiteral("value")};
};

QVariant decodeValue(const QDomElement &value, int depth, Descendants *descendants);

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
    Descendants descendants;
    return decodeValue(value, depth, &descendants);
}

namespace {

QVariant decodeValue(const QDomElement &value, int depth, Descendants *descendants)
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
        return QVariant(QueryPrivate::parseDateTime(typeElement.text()));
    if (typeName == QLatin1String("array")) {
        QVariantList list;
        const QDomNode data = typeElement.firstChild();
        for (QDomNode node = data.firstChild(); !node.isNull(); node = node.nextSibling())
            list.append(decodeValue(node.toElement(), depth + 1, descendants));
        return QVariant(list);
    }
    if (typeName == QLatin1String("struct")) {
        QVariantMap map;
        for (QDomNode member = typeElement.firstChild(); !member.isNull(); member = member.nextSibling()) {
            const QString name = descendants->names.of(member).text();
            map[name] = decodeValue(descendants->values.of(member), depth + 1, descendants);
        }
        return QVariant(map);
    }

    qCWarning(TOLVEXCLIENT_LOG) << "Cannot demarshal unknown type" << typeName;
    return QVariant();
}

} // namespace

QVariant QueryPrivate::demarshal(const QDomElement &value)
{
    return demarshalAt(value, 0);
}

} // namespace Tolvex
