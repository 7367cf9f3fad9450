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
#include <QtCore/QVarLengthArray>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <memory>

/**
 * \file query_p.h
 * \brief Tolvex::QueryPrivate: the XML-RPC codec, for applications that encode or decode
 * documents themselves.
 */

class ClientPrivate;

namespace Tolvex {

/// \cond internal
struct StreamResult;
class ResponseFeed;
/// \endcond
/**
 * \brief Whether the common extensions nil and i8 (and their ex: forms) are XML-RPC types.
 *
 * Off, as the standard has it: they decode as unknown types, and a null or a qlonglong
 * has no form to be sent in. On: `<nil/>` decodes to QVariant::fromValue(nullptr) and
 * `<i8>` to qlonglong; a null (or invalid) variant is written `<nil/>`, and a qlonglong or a
 * qulonglong within 64 signed bits `<i8>`.
 */
enum class Extensions {
    Off, ///< Plain XML-RPC, the default.
    On,  ///< nil and i8 are types too.
};

/**
 * \class Tolvex::QueryPrivate query_p.h <TolvexClient/query_p.h>
 * \brief The XML-RPC codec: values to request documents and response documents to values.
 *
 * The private part of a Query. Only its static operations documented here are meant for
 * applications: they encode and decode XML-RPC documents without making a call, keep no
 * state and may run in any thread. Everything else in the class may change in any
 * release.
 *
 * \code{.cpp}
 * const QByteArray request = Tolvex::QueryPrivate::markupCall(QStringLiteral("add"), {2, 3});
 * // ... send it, receive body ...
 * const Tolvex::Result result = Tolvex::QueryPrivate::decodeResponse(body);
 * \endcode
 *
 * Values are encoded by their QVariant type: bool, int, double, QString, QByteArray
 * (base64), QDateTime, QVariantList and QStringList (arrays) and QVariantMap (structs).
 * Decoding gives those types back, and the invalid QVariant for a type it does not know,
 * with a warning in TOLVEXCLIENT_LOG().
 */
class QueryPrivate
{
public:
    /// \cond internal
    explicit QueryPrivate(Query *q);
    static QueryPrivate *get(Query *q) { return q->d; }
    /// \endcond

    /**
     * \brief The XML-RPC text of one value, a value element ending in CR LF.
     *
     * For example, the int 42 gives `<value><int>42</int></value>` and CR LF. A value of
     * a type without an XML-RPC form renders as nothing (inside an array or a struct, that
     * element only), with the warning "Failed to marshal unknown variant type:" in
     * TOLVEXCLIENT_LOG(); a value nested deeper than 256 levels gives nothing at all.
     * encodingProblem() tells beforehand whether a value can be sent.
     * \param value the value to encode
     * \return the element text, ASCII apart from UTF-8 in strings and member names; empty
     *         when the value cannot be encoded
     */

    TOLVEXCLIENT_EXPORT static QByteArray marshal(const QVariant &value);
    /**
     * \brief The XML-RPC text of one value, a value element ending in CR LF.
     *
     * For example, the int 42 gives `<value><int>42</int></value>` and CR LF. A value of
     * a type without an XML-RPC form renders as nothing (inside an array or a struct, that
     * element only), with the warning "Failed to marshal unknown variant type:" in
     * TOLVEXCLIENT_LOG(); a value nested deeper than 256 levels gives nothing at all.
     * encodingProblem() tells beforehand whether a value can be sent.
     * \param value the value to encode
     * \return the element text, ASCII apart from UTF-8 in strings and member names; empty
     *         when the value cannot be encoded
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static QByteArray marshal(const QVariant &value, Extensions extensions);
    /**
     * \brief The whole request document of a call, as a Query sends it.
     *
     * It begins with `<?xml version="1.0" ?>`, ends its lines with CR LF and has no
     * params element when there are no arguments. Each argument is rendered by marshal().
     * \param method the method's name, written as XML character data
     * \param args the arguments, one param each, in order
     * \return the document's bytes
     */

    TOLVEXCLIENT_EXPORT static QByteArray markupCall(const QString &method, const QList<QVariant> &args);
    /**
     * \brief The whole request document of a call, as a Query sends it.
     *
     * It begins with `<?xml version="1.0" ?>`, ends its lines with CR LF and has no
     * params element when there are no arguments. Each argument is rendered by marshal().
     * \param method the method's name, written as XML character data
     * \param args the arguments, one param each, in order
     * \return the document's bytes
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static QByteArray markupCall(const QString &method, const QList<QVariant> &args,
                                                     Extensions extensions);

    /// \cond internal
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
    /// \endcond
    /**
     * \brief Whether \a value can be sent as it is, and if not, why.
     *
     * A value cannot be sent when it holds a type without an XML-RPC form (such as
     * qlonglong, uint or an invalid QVariant), NaN or an infinity, a string or member
     * name with a character XML 1.0 cannot carry, or nesting deeper than 256 levels. A
     * call with such an argument ends with fault FaultCode::ArgumentNotEncodable (112).
     * Writes no warning.
     * \param value the value to check
     * \return empty when the value can be sent; otherwise where and what, as in
     *         "at [0]: double nan has no XML-RPC form"
     */

    TOLVEXCLIENT_EXPORT static QString encodingProblem(const QVariant &value);
    /**
     * \brief Whether \a value can be sent as it is, and if not, why.
     *
     * A value cannot be sent when it holds a type without an XML-RPC form (such as
     * qlonglong, uint or an invalid QVariant), NaN or an infinity, a string or member
     * name with a character XML 1.0 cannot carry, or nesting deeper than 256 levels. A
     * call with such an argument ends with fault FaultCode::ArgumentNotEncodable (112).
     * Writes no warning.
     * \param value the value to check
     * \return empty when the value can be sent; otherwise where and what, as in
     *         "at [0]: double nan has no XML-RPC form"
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static QString encodingProblem(const QVariant &value, Extensions extensions);

    /**
     * \brief Parses response bytes into the document the decoding operations walk.
     *
     * Whitespace that is a value's content is kept and whitespace between elements is
     * dropped. A document that declares a DTD is refused, as is one with an element of
     * more than 64 attributes; elements nested too deep to be a value are not built.
     * \param document receives the document; may be null to check the bytes only
     * \param body the response body
     * \param errorMessage when not null, receives the parser's message on failure
     * \param errorLine when not null, receives the line of the failure
     * \param errorColumn when not null, receives the column of the failure
     * \return true when the body is a well-formed document that is accepted
     */

    TOLVEXCLIENT_EXPORT static bool setResponseContent(QDomDocument *document, const QByteArray &body,
                                                       QString *errorMessage = nullptr,
                                                       int *errorLine = nullptr,
                                                       int *errorColumn = nullptr);

    /**
     * \brief The value of one value element.
     *
     * The XML-RPC types give bool, int (from int and i4), double, QString, QByteArray
     * (from base64), QDateTime, QVariantList (from array) and QVariantMap (from struct).
     * An unknown type, or a scalar whose text is not a value of its type, gives the
     * invalid QVariant with a warning in TOLVEXCLIENT_LOG(); so do arrays and structs
     * nested deeper than 256 levels.
     * \param value the value element
     * \return the decoded value
     */

    TOLVEXCLIENT_EXPORT static QVariant demarshal(const QDomElement &value);
    /**
     * \brief The value of one value element.
     *
     * The XML-RPC types give bool, int (from int and i4), double, QString, QByteArray
     * (from base64), QDateTime, QVariantList (from array) and QVariantMap (from struct).
     * An unknown type, or a scalar whose text is not a value of its type, gives the
     * invalid QVariant with a warning in TOLVEXCLIENT_LOG(); so do arrays and structs
     * nested deeper than 256 levels.
     * \param value the value element
     * \return the decoded value
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static QVariant demarshal(const QDomElement &value, Extensions extensions);
    /// \cond internal
    // The rules both decoders share (demarshal.cpp): depth counts the arrays and
    // structs around the value; firstDescendant is elementsByTagName's first item.
    static QVariant demarshalAt(const QDomElement &value, int depth, Extensions extensions);
    static QDomElement firstDescendant(const QDomNode &root, const QString &tagName);
    /// \endcond
    /**
     * \brief Whether a response document is a message: its root's first child is params.
     * \param document the parsed response
     * \return true for a message response; at most one of this and isFaultResponse() is true
     */

    TOLVEXCLIENT_EXPORT static bool isMessageResponse(const QDomDocument &document);
    /**
     * \brief Whether a response document is a fault: its root's first child is fault.
     * \param document the parsed response
     * \return true for a fault response
     */

    TOLVEXCLIENT_EXPORT static bool isFaultResponse(const QDomDocument &document);
    /**
     * \brief The values of a message response; classify it with isMessageResponse() first.
     * \param document the parsed response
     * \return success() true and every parameter's value in data(), in order
     */

    TOLVEXCLIENT_EXPORT static Result parseMessageResponse(const QDomDocument &document);
    /**
     * \brief The code and text of a fault response; classify it with isFaultResponse() first.
     * \param document the parsed response
     * \return success() false, the faultCode in errorCode() (0 when it is missing or does
     *         not convert) and the faultString in errorString()
     */

    TOLVEXCLIENT_EXPORT static Result parseFaultResponse(const QDomDocument &document);
    /**
     * \brief The values of a message response; classify it with isMessageResponse() first.
     * \param document the parsed response
     * \return success() true and every parameter's value in data(), in order
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static Result parseMessageResponse(const QDomDocument &document, Extensions extensions);
    /**
     * \brief The code and text of a fault response; classify it with isFaultResponse() first.
     * \param document the parsed response
     * \return success() false, the faultCode in errorCode() (0 when it is missing or does
     *         not convert) and the faultString in errorString()
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static Result parseFaultResponse(const QDomDocument &document, Extensions extensions);

    /// \cond internal
    // Arrays and structs nested deeper than this decode as the invalid variant.
    static constexpr int MaxNestingDepth = 256;
    // Elements deeper than this are dropped while the document is built. Any value
    // nested that deep is already past MaxNestingDepth, so the decoder reports it.
    static constexpr int MaxElementDepth = 4 * MaxNestingDepth + 16;
    /// \endcond

    /**
     * \brief The whole decoding a Query applies to a response body.
     *
     * The body is decoded straight from its bytes, without building a document, to the
     * outcome that setResponseContent() followed by the classification and parse
     * operations gives.
     * \param body the response body
     * \param wellFormed when not null, receives whether the body was well-formed XML, which
     *        tells the client's fault -1 apart from a server's fault with the code -1
     * \return a message (success() true, data()), the server's fault, errorCode() -1 with
     *         the parser's message for a body that is not well-formed XML, or errorCode() 1
     *         for well-formed XML of another kind
     */

    TOLVEXCLIENT_EXPORT static Result decodeResponse(const QByteArray &body, bool *wellFormed = nullptr);
    /**
     * \brief decodeResponse() for a body the caller gives up, which saves a copy of a long
     * base64 value.
     * \param body the response body; a parameter that is one long base64 value may take
     *        over its memory, leaving it empty
     * \return the same outcome as decodeResponse()
     */

    TOLVEXCLIENT_EXPORT static Result decodeOwnedResponse(QByteArray *body);
    /**
     * \brief decodeResponse() for a body the caller gives up, which saves a copy of a long
     * base64 value.
     * \param body the response body; a parameter that is one long base64 value may take
     *        over its memory, leaving it empty
     * \return the same outcome as decodeResponse()
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static Result decodeOwnedResponse(QByteArray *body, Extensions extensions);
    /// \cond internal
    static Result fromStream(const StreamResult &streamed);
    /// \endcond
    /**
     * \brief The whole decoding a Query applies to a response body.
     *
     * The body is decoded straight from its bytes, without building a document, to the
     * outcome that setResponseContent() followed by the classification and parse
     * operations gives.
     * \param body the response body
     * \param wellFormed when not null, receives whether the body was well-formed XML, which
     *        tells the client's fault -1 apart from a server's fault with the code -1
     * \return a message (success() true, data()), the server's fault, errorCode() -1 with
     *         the parser's message for a body that is not well-formed XML, or errorCode() 1
     *         for well-formed XML of another kind
     * \param extensions Extensions::On: nil and i8 are XML-RPC types too (see Extensions)
     */

    TOLVEXCLIENT_EXPORT static Result decodeResponse(const QByteArray &body, bool *wellFormed, Extensions extensions);

    /// \cond internal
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
    // body it has delivered so far, decoded as it came: every call has one of its own,
    // made with the first piece.
    struct PendingJob
    {
        Vorak *job;
        std::shared_ptr<ResponseFeed> body;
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
    // The client that deletes this query once it has finished (ClientPrivate::adopt()),
    // told just before finished() as its first receiver would be; null once told, or
    // once the client is gone.
    ClientPrivate *owner = nullptr;
    // Plain values where the jobs hold DeferredDeletion's and DestructionGuard's own types:
    // this header is installed, and the platform's headers are not.
    bool deletionAdded = false; // by the client, to the deletion the destructor tells
    bool *destroyed = nullptr;  // the innermost deliver()'s flag (DestructionGuard)
    QVariant id;
    // Mostly one, held in place: no allocation for it.
    using PendingJobs = QVarLengthArray<PendingJob, 1>;
    PendingJobs pendingJobs;
    // From call() until an outcome is delivered with no job left: what abort() ends.
    bool awaitingOutcome = false;
    // Set by the client before the call starts.
    Extensions extensions = Extensions::Off;
    /// \endcond
};

} // namespace Tolvex

#endif
