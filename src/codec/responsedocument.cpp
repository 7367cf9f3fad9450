// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: response bytes to the document the decoder walks.
//
// The tree is built from a stream reader rather than by QDomDocument::setContent, for
// three reasons: the DOM parser recurses once per element and crashes on deep
// documents; it drops every whitespace-only text node, string content included; and it
// accepts DTDs with their entity expansion, which XML-RPC has no use for.
#include "responsemarkup_p.h"

namespace Tolvex {

namespace ResponseMarkup {

QString dtdRefused()
{
    return QStringLiteral("document type declarations are not accepted");
}

QString noRootElement()
{
    return QStringLiteral("document has no root element");
}

namespace {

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
        if (child.nodeType() == QDomNode::TextNode) {
            const QString text = child.nodeValue();
            if (isXmlWhitespace(QStringView(text)))
                value.removeChild(child);
        }
        child = next;
    }
}

QDomElement createElement(QDomDocument &document, Tokens &tokens)
{
    QDomElement element = document.createElement(tokens.qualifiedName().toString());
    const QXmlStreamAttributes attributes = tokens.reader()->attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    return element;
}

} // namespace

QDomElement buildElement(QDomDocument &document, Tokens &tokens)
{
    const QDomElement top = createElement(document, tokens);
    QVector<OpenElement> open; // bounded by MaxElementDepth
    open.append({top, keepsWhitespace(tokens.qualifiedName()), isValueTag(tokens.qualifiedName()), false, false});
    QString pendingText; // adjacent character data becomes one text node

    const auto flushText = [&]() {
        if (pendingText.isEmpty())
            return;
        OpenElement &parent = open.last();
        const bool blank = isXmlWhitespace(QStringView(pendingText));
        if (!blank || parent.keepsWhitespace || (parent.isValue && !parent.hasElementChild)) {
            parent.node.appendChild(document.createTextNode(pendingText));
            if (blank)
                parent.hasBlankText = true;
        }
        pendingText.clear();
    };

    while (!open.isEmpty()) {
        switch (tokens.next()) {
        case QXmlStreamReader::Invalid:
            flushText();
            for (int i = open.size() - 1; i > 0; --i)
                open[i - 1].node.appendChild(open[i].node);
            return top;
        case QXmlStreamReader::StartElement: {
            flushText();
            open.last().hasElementChild = true;
            if (tokens.depth() > QueryPrivate::MaxElementDepth) {
                // Too deep to materialise: the decoder stops long before this level.
                tokens.skipTo(tokens.depth());
                break;
            }
            // Attached to its parent once complete: appending asks the parent for its
            // document, which walks up through every attached ancestor.
            QDomElement element = createElement(document, tokens);
            const QStringView name = tokens.qualifiedName();
            open.append({element, keepsWhitespace(name), isValueTag(name), false, false});
            break;
        }
        case QXmlStreamReader::EndElement: {
            flushText();
            const OpenElement closed = open.takeLast();
            if (closed.isValue && closed.hasElementChild && closed.hasBlankText)
                dropBlankText(closed.node);
            if (!open.isEmpty())
                open.last().node.appendChild(closed.node);
            break;
        }
        case QXmlStreamReader::Characters:
            if (tokens.isCDATA()) {
                flushText();
                open.last().node.appendChild(document.createCDATASection(tokens.text().toString()));
            } else {
                pendingText.append(tokens.text());
            }
            break;
        case QXmlStreamReader::Comment:
            flushText();
            open.last().node.appendChild(document.createComment(tokens.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            flushText();
            open.last().node.appendChild(
                document.createProcessingInstruction(tokens.reader()->processingInstructionTarget().toString(),
                                                     tokens.reader()->processingInstructionData().toString()));
            break;
        default:
            // Entity references cannot occur without a DTD.
            break;
        }
    }
    return top;
}

bool checkResponseSyntax(const QByteArray &body, QString *errorMessage, int *errorLine, int *errorColumn)
{
    if (attributeFlood(body, errorMessage, errorLine, errorColumn))
        return false;
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    QString failure;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            failure = dtdRefused();
            break;
        }
        if (token == QXmlStreamReader::StartElement)
            sawRoot = true;
    }
    if (failure.isEmpty() && reader.hasError())
        failure = reader.errorString();
    if (failure.isEmpty() && !sawRoot)
        failure = noRootElement();
    if (failure.isEmpty())
        return true;
    *errorMessage = failure;
    *errorLine = int(reader.lineNumber());
    *errorColumn = int(reader.columnNumber());
    return false;
}

} // namespace ResponseMarkup

bool QueryPrivate::setResponseContent(QDomDocument *document, const QByteArray &body, QString *errorMessage,
                                      int *errorLine, int *errorColumn)
{
    using namespace ResponseMarkup;

    QString flood;
    int floodLine = 0;
    int floodColumn = 0;
    if (attributeFlood(body, &flood, &floodLine, &floodColumn)) {
        if (errorMessage)
            *errorMessage = flood;
        if (errorLine)
            *errorLine = floodLine;
        if (errorColumn)
            *errorColumn = floodColumn;
        if (document)
            *document = QDomDocument();
        return false;
    }

    QDomDocument built;
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    Tokens tokens(&reader);
    QString failure;

    while (!tokens.atEnd()) {
        switch (tokens.next()) {
        case QXmlStreamReader::DTD:
            // XML-RPC has no use for a DTD; refusing it rules out entity expansion.
            failure = dtdRefused();
            break;
        case QXmlStreamReader::StartElement:
            built.appendChild(buildElement(built, tokens));
            break;
        case QXmlStreamReader::Comment:
            built.appendChild(built.createComment(tokens.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            built.appendChild(built.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                                reader.processingInstructionData().toString()));
            break;
        default:
            // StartDocument, EndDocument, and whitespace outside the document element,
            // which is no content.
            break;
        }
        if (!failure.isEmpty())
            break;
    }

    if (failure.isEmpty() && reader.hasError())
        failure = reader.errorString();
    if (failure.isEmpty() && built.documentElement().isNull())
        failure = noRootElement();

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
