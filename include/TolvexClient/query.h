// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_QUERY_H
#define TOLVEXCLIENT_QUERY_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

/**
 * \file query.h
 * \brief Tolvex::Query, one call in flight, and Tolvex::Result, a parsed response.
 */

QT_BEGIN_NAMESPACE
class QDebug;
QT_END_NAMESPACE

class Vorak;
namespace Nexo {
class Job;
}

namespace Tolvex {

class QueryPrivate;

/**
 * \class Tolvex::Result query.h <TolvexClient/query.h>
 * \brief The parsed outcome of one XML-RPC response.
 *
 * A plain value, cheap to copy. Only the parse operations of QueryPrivate fill it, for an
 * application that decodes responses itself:
 *
 * \code{.cpp}
 * QDomDocument document;
 * if (document.setContent(body)) {
 *     if (Tolvex::QueryPrivate::isMessageResponse(document))
 *         use(Tolvex::QueryPrivate::parseMessageResponse(document).data());
 *     else if (Tolvex::QueryPrivate::isFaultResponse(document))
 *         report(Tolvex::QueryPrivate::parseFaultResponse(document).errorCode());
 * }
 * \endcode
 *
 * A message gives success() true and the returned values in data(); a fault gives
 * success() false and the server's code and text.
 */
class TOLVEXCLIENT_EXPORT Result
{
public:
    /**
     * \brief An empty outcome: success() false, errorCode() -1, no text, no values.
     */
    Result();

    /**
     * \brief Whether the response was a message.
     * \return true for a message response, false for a fault or an empty Result
     */
    bool success() const;
    /**
     * \brief The fault's code.
     * \return the faultCode of a fault response, 0 when it has none that converts to an
     *         int; -1 for a message and an empty Result
     */
    int errorCode() const;
    /**
     * \brief The fault's text.
     * \return the faultString of a fault response; empty for a message
     */
    QString errorString() const;
    /**
     * \brief The returned values.
     * \return every parameter of a message response, in document order; empty for a fault
     */
    QList<QVariant> data() const;

private:
    friend class QueryPrivate;

    bool m_success;
    int m_errorCode;
    QString m_errorString;
    QList<QVariant> m_data;
};

#ifndef QT_NO_DEBUG_STREAM
/**
 * \relates Result
 * \brief Writes every field of \a result to \a debug, for logs.
 *
 * The form is `Tolvex::Result(success: true, errorCode: -1, errorString: "", data: (...))`.
 * \param debug the stream
 * \param result the outcome to write
 * \return the stream
 */
TOLVEXCLIENT_EXPORT QDebug operator<<(QDebug debug, const Result &result);
#endif

/**
 * \class Tolvex::Query query.h <TolvexClient/query.h>
 * \brief One XML-RPC call in flight, from the request to its outcome.
 *
 * Applications usually let a Client make its queries. A query of one's own is made with
 * create(), connected, and started with call():
 *
 * \code{.cpp}
 * Tolvex::Query *query = Tolvex::Query::create(QStringLiteral("add"), this);
 * connect(query, &Tolvex::Query::message, this, &Receiver::onMessage);
 * connect(query, &Tolvex::Query::fault, this, &Receiver::onFault);
 * connect(query, &Tolvex::Query::finished, query, &QObject::deleteLater);
 * query->call(QUrl(QStringLiteral("http://127.0.0.1:8000/RPC2")), QStringLiteral("add"),
 *             QVariantList{2, 3}, {});
 * \endcode
 *
 * Order of the signals: for each call that was started, exactly one of message() and
 * fault(), each with the identifier the query was made with, and then finished() with the
 * query itself. All of them come from the event loop of the query's thread, never from
 * inside call().
 *
 * Fault codes:
 * - the server's faultCode, unchanged, for a fault response;
 * - -1 for a response that is not well-formed XML (an empty body included), with the
 *   text "Received invalid XML markup: ..." naming the parser's message, line and column;
 * - 1 for well-formed XML that is neither a message nor a fault response, with the text
 *   "Unknown type of XML markup received";
 * - 100 and up, a FaultCode, for what the client makes itself: the transport's failures
 *   (no connection, a timeout, an HTTP status outside 2xx, ...), an argument that cannot
 *   be sent.
 *
 * Ownership: the query belongs to its QObject parent. A receiver must not delete it
 * directly inside message() or fault(), since finished() follows; it uses deleteLater(),
 * as a Client does after finished(). Destroying a query stops its transfer quietly: it
 * emits nothing afterwards.
 *
 * A query belongs to the thread that created it, which must run an event loop.
 */
class TOLVEXCLIENT_EXPORT Query : public QObject
{
    Q_OBJECT

public:
    /**
     * \brief Makes a new query, exactly as the constructor does.
     * \param id the identifier handed out with every outcome signal; any value
     * \param parent the QObject parent, which owns the query
     * \return the new query, not yet started
     */
    static Query *create(const QVariant &id, QObject *parent);

    /**
     * \brief A query that hands out \a id with its outcome; start it with call().
     * \param id the identifier handed out with every outcome signal; any value
     * \param parent the QObject parent, which owns the query
     */
    Query(const QVariant &id, QObject *parent);
    /**
     * \brief Stops the call quietly when it is still under way: no signal follows.
     */
    ~Query() override;

    /**
     * \brief Ends the call at once, with fault FaultCode::CallCancelled (113) and the text
     * "call cancelled", then finished().
     *
     * The signals come from inside abort(), before it returns. The transfer stops and
     * nothing else of the call reaches a receiver. Does nothing once the outcome has been
     * delivered, or before call().
     */
    void abort();
    /**
     * \brief Sets a deadline for this call alone, in place of the client's Client::timeout().
     *
     * Counted from the start of the call; a call without an outcome by then ends with fault
     * FaultCode::Timeout (103). Applies when set before call(), or after it before control
     * returns to the event loop.
     * \param msecs the deadline in milliseconds; 0 or less: none, whatever the client says
     */
    void setTimeout(int msecs);
    /**
     * \brief Sends a request header with this call alone, as Client::setRawHeader() does.
     *
     * It replaces the client's header of the same name. Applies when set before call(), or
     * after it before control returns to the event loop.
     * \param name the header's name, in any letter case
     * \param value its value, sent as given; empty: neither this nor the client's header of
     *        that name is sent
     */
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    /**
     * \brief The response bytes received so far, as the call's progress.
     * \return the bytes of the response body that have arrived while the call is under way
     */
    qint64 bytesReceived() const;
    /**
     * \brief The size of the response body the server announced.
     * \return the size from the response's Content-Length; -1 when it is not known, as
     *         before the response begins or for a compressed response
     */
    qint64 bytesExpected() const;

public Q_SLOTS:
    /**
     * \brief Sends the call to \a server.
     *
     * Returns at once; the outcome comes through the signals from the event loop. An
     * argument without an XML-RPC form stops the call before anything is sent, with
     * fault FaultCode::ArgumentNotEncodable (112).
     * \param server the server's URL; http and https are supported, and user info in it
     *        gives the credentials for HTTP authentication
     * \param method the remote method's name, sent as it is
     * \param args the arguments, each one parameter of the call, in order
     * \param jobMetaData settings handed to the transfer after the fixed ones, in ascending
     *        key order: "UserAgent" (the User-Agent header), "WWW-Authenticate:" with
     *        "Digest" (credentials with Digest only), "Timeout" (a deadline in milliseconds),
     *        "MaxResponseSize" (bytes) and "MaxConnectionsPerHost"; a Client fills them from
     *        its settings. Other keys are ignored.
     */
    void call(const QUrl &server, const QString &method, const QVariantList &args,
              const QMap<QString, QString> &jobMetaData);

Q_SIGNALS:
    /**
     * \brief The call returned values. finished() follows.
     * \param result every value of the response, in order
     * \param id the identifier the query was made with
     */
    void message(const QVariantList &result, const QVariant &id);
    /**
     * \brief The call failed. finished() follows.
     * \param errCode the server's faultCode, or the client's own code: -1, 1 or a FaultCode
     * \param errString the server's faultString, or the client's own text, translated
     * \param id the identifier the query was made with
     */
    void fault(int errCode, const QString &errString, const QVariant &id);
    /**
     * \brief The call is over: emitted once after message() or fault().
     * \param query this query; delete it with deleteLater(), if at all
     */
    void finished(Query *query);

private:
    friend class QueryPrivate;
    QueryPrivate *const d;

    Q_PRIVATE_SLOT(d, void slotData(Nexo::Job *, const QByteArray &))
    Q_PRIVATE_SLOT(d, void slotResult(Vorak *))
};

} // namespace Tolvex

#endif
