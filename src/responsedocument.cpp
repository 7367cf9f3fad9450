// Decode: response bytes to the document the decoder walks.
//
// The tree is built from a stream reader rather than by QDomDocument::setContent, for
// three reasons: the DOM parser recurses once per element and crashes on deep
// documents; it drops every whitespace-only text node, string content included; and it
// accepts DTDs with their entity expansion, which XML-RPC has no use for.
#include "query_p.h"

#include <QtCore/QVector>
#include <QtCore/QXmlStreamReader>

namespace Tolvex {

namespace {

bool isXmlWhitespace(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    return true;
}

bool isTag(const QStringRef &name, QLatin1String tag)
{
    return name.compare(tag, Qt::CaseInsensitive) == 0;
}

// One open element that is materialised in the tree.
struct OpenElement
{
    QDomNode node;
    bool keepsWhitespace; // a string element: all of its text is content
    bool isValue;         // whitespace is content only while no element child shows up
    bool hasElementChild;
    bool hasBlankText;
};

// A value with a type element: the whitespace around the type element is layout.
void dropBlankText(QDomNode value)
{
    QDomNode child = value.firstChild();
    while (!child.isNull()) {
        const QDomNode next = child.nextSibling();
        if (child.nodeType() == QDomNode::TextNode && isXmlWhitespace(child.nodeValue()))
            value.removeChild(child);
        child = next;
    }
}

} // namespace

bool QueryPrivate::setResponseContent(QDomDocument *document, const QByteArray &body, QString *errorMessage,
                                      int *errorLine, int *errorColumn)
{
    QDomDocument built;
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);

    QVector<OpenElement> open; // bounded by MaxElementDepth
    QString pendingText;       // adjacent character data becomes one text node
    QString failure;

    // Takes the node already created: the document itself exists only after its first
    // create call.
    const auto appendToParent = [&](const QDomNode &node) {
        if (open.isEmpty())
            built.appendChild(node);
        else
            open.last().node.appendChild(node);
    };
    const auto flushText = [&]() {
        if (pendingText.isEmpty())
            return;
        if (!open.isEmpty()) {
            OpenElement &parent = open.last();
            const bool blank = isXmlWhitespace(pendingText);
            if (!blank || parent.keepsWhitespace || (parent.isValue && !parent.hasElementChild)) {
                parent.node.appendChild(built.createTextNode(pendingText));
                if (blank)
                    parent.hasBlankText = true;
            }
        }
        // Outside the document element only whitespace can occur; it is no content.
        pendingText.clear();
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // XML-RPC has no use for a DTD; refusing it rules out entity expansion.
            failure = QStringLiteral("document type declarations are not accepted");
            break;
        case QXmlStreamReader::StartElement: {
            flushText();
            if (!open.isEmpty())
                open.last().hasElementChild = true;
            if (open.size() >= MaxElementDepth) {
                // Too deep to materialise: the decoder stops long before this level.
                reader.skipCurrentElement();
                break;
            }
            QDomElement element = built.createElement(reader.qualifiedName().toString());
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes)
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            appendToParent(element);
            const QStringRef name = reader.qualifiedName();
            open.append({element, isTag(name, QLatin1String("string")), isTag(name, QLatin1String("value")), false,
                         false});
            break;
        }
        case QXmlStreamReader::EndElement: {
            flushText();
            if (open.isEmpty())
                break;
            const OpenElement closed = open.takeLast();
            if (closed.isValue && closed.hasElementChild && closed.hasBlankText)
                dropBlankText(closed.node);
            break;
        }
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                flushText();
                if (!open.isEmpty())
                    open.last().node.appendChild(built.createCDATASection(reader.text().toString()));
            } else {
                pendingText.append(reader.text());
            }
            break;
        case QXmlStreamReader::Comment:
            flushText();
            appendToParent(built.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            flushText();
            appendToParent(built.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                             reader.processingInstructionData().toString()));
            break;
        default:
            // StartDocument, EndDocument; entity references cannot occur without a DTD.
            break;
        }
        if (!failure.isEmpty())
            break;
    }

    if (failure.isEmpty() && reader.hasError())
        failure = reader.errorString();
    if (failure.isEmpty() && built.documentElement().isNull())
        failure = QStringLiteral("document has no root element");

    if (!failure.isEmpty()) {
        if (errorMessage)
            *errorMessage = failure;
        if (errorLine)
            *errorLine = int(reader.lineNumber());
        if (errorColumn)
            *errorColumn = int(reader.columnNumber());
        if (document)
            *document = QDomDocument();
        return false;
    }

    if (errorMessage)
        errorMessage->clear();
    if (errorLine)
        *errorLine = 0;
    if (errorColumn)
        *errorColumn = 0;
    if (document)
        *document = built;
    return true;
}

} // namespace Tolvex
