#ifndef TOLVEXCLIENT_QUERY_P_H
#define TOLVEXCLIENT_QUERY_P_H

//
//  W A R N I N G
//  -------------
// Not part of the stable API, except for the static codec operations, which are
// exported for applications that encode or decode documents themselves.
//

#include <TolvexClient/query.h>

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace Tolvex {

class QueryPrivate
{
public:
    explicit QueryPrivate(Query *q);

    // Encoding (marshal.cpp).
    TOLVEXCLIENT_EXPORT static QByteArray marshal(const QVariant &value);
    TOLVEXCLIENT_EXPORT static QByteArray markupCall(const QString &method, const QList<QVariant> &args);
    // "&", "<" and ">" of UTF-8 text as entity references, for names written as character data.
    static QByteArray escapeCharacterData(const QByteArray &utf8);
    // What marshal() returns, and the text as UTF-8 character data, appended to out in place.
    static void marshalInto(QByteArray &out, const QVariant &value);
    static void appendCharacterData(QByteArray &out, const QString &text);

    // Turning response bytes into the document the decoder walks (responsedocument.cpp):
    // whitespace that is a value's content is kept, whitespace between elements dropped,
    // a DTD refused and nesting deeper than MaxElementDepth not materialised.
    TOLVEXCLIENT_EXPORT static bool setResponseContent(QDomDocument *document, const QByteArray &body,
                                                       QString *errorMessage = nullptr,
                                                       int *errorLine = nullptr,
                                                       int *errorColumn = nullptr);

    // Decoding (demarshal.cpp, response.cpp).
    TOLVEXCLIENT_EXPORT static QVariant demarshal(const QDomElement &value);
    // The rules both decoders share (demarshal.cpp): depth counts the arrays and
    // structs around the value; firstDescendant is elementsByTagName's first item.
    static QVariant demarshalAt(const QDomElement &value, int depth);
    static QDomElement firstDescendant(const QDomNode &root, const QString &tagName);
    TOLVEXCLIENT_EXPORT static bool isMessageResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static bool isFaultResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static Result parseMessageResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static Result parseFaultResponse(const QDomDocument &document);

    // Arrays and structs nested deeper than this decode as the invalid variant.
    static constexpr int MaxNestingDepth = 256;
    // Elements deeper than this are dropped while the document is built. Any value
    // nested that deep is already past MaxNestingDepth, so the decoder reports it.
    static constexpr int MaxElementDepth = 4 * MaxNestingDepth + 16;

    // The whole decoding a query applies to a response body: a message (success, data),
    // the server's fault, -1 for a body that is not well-formed, 1 for another kind of
    // document. *wellFormed tells the -1 case apart from a server's fault code -1.
    TOLVEXCLIENT_EXPORT static Result decodeResponse(const QByteArray &body, bool *wellFormed = nullptr);

    // Private slots of Query (collect.cpp, query.cpp).
    TOLVEXCLIENT_EXPORT void slotData(Nexo::Job *job, const QByteArray &data);
    TOLVEXCLIENT_EXPORT void slotResult(Vorak *job);

    Query *query;
    QByteArray buffer;
    QVariant id;
    QList<Vorak *> pendingJobs;
};

} // namespace Tolvex

#endif
