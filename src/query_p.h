// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_QUERY_P_H
#define TOLVEXCLIENT_QUERY_P_H

//
//  W A R N I N G
//  -------------
// Not part of the stable API, except for the static codec operations, which are
// exported for applications that encode or decode documents themselves.
//

#include <TolvexClient/query.h>

#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace Tolvex {

struct StreamResult;
// Whether the common extensions nil and i8 (and their ex: forms) are XML-RPC types.
// Off, as the standard has it: they decode as unknown types, and a null or a qlonglong
// has no form to be sent in. On: <nil/> decodes to QVariant::fromValue(nullptr) and
// <i8> to qlonglong; a null (or invalid) variant is written <nil/>, and a qlonglong or a
// qulonglong within 64 signed bits <i8>.
enum class Extensions { Off, On };

class QueryPrivate
{
public:
    explicit QueryPrivate(Query *q);
    static QueryPrivate *get(Query *q) { return q->d; }

    // Encoding (marshal.cpp, markupcall.cpp).
    TOLVEXCLIENT_EXPORT static QByteArray marshal(const QVariant &value);
    TOLVEXCLIENT_EXPORT static QByteArray marshal(const QVariant &value, Extensions extensions);
    TOLVEXCLIENT_EXPORT static QByteArray markupCall(const QString &method, const QList<QVariant> &args);
    TOLVEXCLIENT_EXPORT static QByteArray markupCall(const QString &method, const QList<QVariant> &args,
                                                     Extensions extensions);

    // Why a value cannot be sent as it is: a type without an XML-RPC form, NaN or an
    // infinity, a text holding a character XML 1.0 cannot carry, or nesting deeper than
    // MaxNestingDepth (what the decoders would not read back).
    struct EncodingProblem
    {
        QString what;     // "qlonglong has no XML-RPC form"
        QStringList path; // from the value that failed out to the argument: "[0]", "[\"key\"]"
        bool warn = true; // the warnings marshal() writes are written on the way
        QString where() const; // the path from the argument in: "[\"key\"][0]"
    };
    // marshal() appended to out in place; false when it stopped and appended nothing.
    // Without a problem record only a value nested too deep stops it (with a warning).
    // With one, the value is checked as it is written: the first value that cannot be
    // sent stops it and is described in the record.
    static bool marshalInto(QByteArray &out, const QVariant &value, EncodingProblem *problem = nullptr,
                            Extensions extensions = Extensions::Off);
    // The text as UTF-8 character data, appended to out in place.
    static void appendCharacterData(QByteArray &out, const QString &text);
    // markupCall() for a call that is to be sent: empty, with *problem and the 0-based
    // *argument filled, when an argument cannot be sent as it is.
    static QByteArray markupCallToSend(const QString &method, const QList<QVariant> &args,
                                       EncodingProblem *problem, int *argument, Extensions extensions);
    // Empty when the value can be sent; otherwise what is wrong and where, as in
    // "at [0]: double nan has no XML-RPC form". Writes no warning.
    TOLVEXCLIENT_EXPORT static QString encodingProblem(const QVariant &value);
    TOLVEXCLIENT_EXPORT static QString encodingProblem(const QVariant &value, Extensions extensions);

    // Turning response bytes into the document the decoder walks (responsedocument.cpp):
    // whitespace that is a value's content is kept, whitespace between elements dropped,
    // a DTD refused and nesting deeper than MaxElementDepth not materialised.
    TOLVEXCLIENT_EXPORT static bool setResponseContent(QDomDocument *document, const QByteArray &body,
                                                       QString *errorMessage = nullptr,
                                                       int *errorLine = nullptr,
                                                       int *errorColumn = nullptr);

    // Decoding (demarshal.cpp, response.cpp).
    TOLVEXCLIENT_EXPORT static QVariant demarshal(const QDomElement &value);
    TOLVEXCLIENT_EXPORT static QVariant demarshal(const QDomElement &value, Extensions extensions);
    // The rules both decoders share (demarshal.cpp): depth counts the arrays and
    // structs around the value; firstDescendant is elementsByTagName's first item.
    static QVariant demarshalAt(const QDomElement &value, int depth, Extensions extensions);
    static QDomElement firstDescendant(const QDomNode &root, const QString &tagName);
    TOLVEXCLIENT_EXPORT static bool isMessageResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static bool isFaultResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static Result parseMessageResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static Result parseFaultResponse(const QDomDocument &document);
    TOLVEXCLIENT_EXPORT static Result parseMessageResponse(const QDomDocument &document, Extensions extensions);
    TOLVEXCLIENT_EXPORT static Result parseFaultResponse(const QDomDocument &document, Extensions extensions);

    // Arrays and structs nested deeper than this decode as the invalid variant.
    static constexpr int MaxNestingDepth = 256;
    // Elements deeper than this are dropped while the document is built. Any value
    // nested that deep is already past MaxNestingDepth, so the decoder reports it.
    static constexpr int MaxElementDepth = 4 * MaxNestingDepth + 16;

    // The whole decoding a query applies to a response body: a message (success, data),
    // the server's fault, -1 for a body that is not well-formed, 1 for another kind of
    // document. *wellFormed tells the -1 case apart from a server's fault code -1.
    TOLVEXCLIENT_EXPORT static Result decodeResponse(const QByteArray &body, bool *wellFormed = nullptr);
    // The same outcome for a body the caller gives up: a parameter that is one long
    // base64 value may take over the body's memory, leaving *body empty.
    TOLVEXCLIENT_EXPORT static Result decodeOwnedResponse(QByteArray *body);
    TOLVEXCLIENT_EXPORT static Result decodeOwnedResponse(QByteArray *body, Extensions extensions);
    static Result fromStream(const StreamResult &streamed);
    TOLVEXCLIENT_EXPORT static Result decodeResponse(const QByteArray &body, bool *wellFormed, Extensions extensions);

    // Private slots of Query (collect.cpp, outcome.cpp).
    TOLVEXCLIENT_EXPORT void slotData(Nexo::Job *job, const QByteArray &data);
    TOLVEXCLIENT_EXPORT void slotResult(Vorak *job);

    // The outcome signals for one call (outcome.cpp): message() or fault(), then
    // finished() unless a receiver deleted the query.
    void deliver(const Result &outcome);
    static Result faultResult(int code, const QString &text);
    static Result messageResult(const QVariantList &values);
    // Ends a call whose arguments cannot be sent (post.cpp): fault ArgumentNotEncodable,
    // delivered from the event loop like every other outcome.
    void refuseArguments(int argument, const EncodingProblem &problem);

    // A job that call() started and whose result has not been handled yet, with the
    // body it has delivered so far: every call starts with an empty one.
    struct PendingJob
    {
        Vorak *job;
        QByteArray body;
    };

    // The settings made on the handle (querysettings.cpp), handed to each job after the
    // client's pairs, so that they win.
    void applySettings(Nexo::Job *job) const;
    QMap<QString, QString> settings;
    // A request header as the job's metadata pair, byte for byte (NULs included, so that
    // the job refuses them rather than a cut header going out).
    static QString headerKey(const QByteArray &name);
    static QString headerValue(const QByteArray &value);
    // True, with a warning, for a header the transport sets itself.
    static bool isReservedHeader(const QByteArray &name);

    Query *query;
    QVariant id;
    QVector<PendingJob> pendingJobs;
    // From call() until an outcome is delivered with no job left: what abort() ends.
    bool awaitingOutcome = false;
    // Set by the client before the call starts.
    Extensions extensions = Extensions::Off;
};

} // namespace Tolvex

#endif
