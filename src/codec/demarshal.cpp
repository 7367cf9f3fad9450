// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: one XML-RPC value element to a variant.
#include "query_p.h"

#include "base64decoder_p.h"
#include "valuerules_p.h"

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

// What one value's walk keeps: the memos, and which types it knows.
struct Descendants
{
    explicit Descendants(Extensions e)
        : extensions(e)
    {
    }
    FirstDescendants names{QStringLiteral("name")};
    FirstDescendants values{QStringLiteral("value")};
    const Extensions extensions;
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

QVariant QueryPrivate::demarshalAt(const QDomElement &value, int depth, Extensions extensions)
{
    Descendants descendants(extensions);
    return decodeValue(value, depth, &descendants);
}

namespace {

QVariant decodeValue(const QDomElement &value, int depth, Descendants *descendants)
{
    if (depth > QueryPrivate::MaxNestingDepth) {
        ValueRules::warnTooDeep(QueryPrivate::MaxNestingDepth);
        return QVariant();
    }

    // A value without a type element is a string.
    if (!value.isNull() && !hasElementChild(value))
        return QVariant(value.text());

    const QDomElement typeElement = value.firstChild().toElement();
    const QString tagName = typeElement.tagName();

    const ValueRules::Type type = ValueRules::typeNamed(QStringView(tagName), descendants->extensions);
    switch (type) {
    case ValueRules::Type::Base64: {
        const QString text = typeElement.text();
        Base64Text::Base64Decoder decoder;
        decoder.feed(QStringView(text));
        if (!decoder.isValid()) {
            ValueRules::warnMalformed(tagName.toLower(), text);
            return QVariant();
        }
        return QVariant(decoder.take());
    }
    case ValueRules::Type::Array: {
        QVariantList list;
        const QDomNode data = typeElement.firstChild();
        for (QDomNode node = data.firstChild(); !node.isNull(); node = node.nextSibling())
            list.append(decodeValue(node.toElement(), depth + 1, descendants));
        return QVariant(list);
    }
    case ValueRules::Type::Struct: {
        QVariantMap map;
        for (QDomNode member = typeElement.firstChild(); !member.isNull(); member = member.nextSibling()) {
            const QString name = descendants->names.of(member).text();
            map[name] = decodeValue(descendants->values.of(member), depth + 1, descendants);
        }
        return QVariant(map);
    }
    case ValueRules::Type::Unknown:
        ValueRules::warnUnknownType(tagName.toLower());
        return QVariant();
    default:
        break;
    }

    // A scalar read from its text.
    const QString text = typeElement.text();
    const QVariant scalar = ValueRules::readScalar(type, text);
    if (!scalar.isValid())
        ValueRules::warnMalformed(tagName.toLower(), text);
    return scalar;
}

} // namespace

QVariant QueryPrivate::demarshal(const QDomElement &value)
{
    return demarshalAt(value, 0, Extensions::Off);
}

QVariant QueryPrivate::demarshal(const QDomElement &value, Extensions extensions)
{
    return demarshalAt(value, 0, extensions);
}

} // namespace Tolvex
