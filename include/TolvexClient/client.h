// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_CLIENT_H
#define TOLVEXCLIENT_CLIENT_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

/**
 * \file client.h
 * \brief Tolvex::Client: one XML-RPC server and the calls made to it.
 */

class ClientPrivate;

namespace Tolvex {

class Query;

/**
 * \class Tolvex::Client client.h <TolvexClient/client.h>
 * \brief One XML-RPC server, with its settings, and the calls made to it.
 *
 * A client stands for one server URL. Each call() sends one XML-RPC call there and
 * delivers its outcome to the receivers the caller names, in the thread that owns the
 * client, once control returns to its event loop:
 *
 * \code{.cpp}
 * Tolvex::Client client(QUrl(QStringLiteral("https://example.org/RPC2")));
 * client.setTimeout(10000); // the whole call within ten seconds
 * client.call(QStringLiteral("add"), QVariantList{2, 3},
 *             receiver, SLOT(onMessage(QVariantList,QVariant)),
 *             receiver, SLOT(onFault(int,QString,QVariant)),
 *             QStringLiteral("add"));
 * \endcode
 *
 * The receiver's slots take the arguments of Query::message() and Query::fault():
 * \code{.cpp}
 * void onMessage(const QVariantList &result, const QVariant &id);
 * void onFault(int code, const QString &text, const QVariant &id);
 * \endcode
 *
 * For every call exactly one of the two is called, with the identifier given to call()
 * unchanged, so that one receiver can tell concurrent calls apart. query() starts a call
 * the same way and returns its Query instead, whose signals take lambdas and which can be
 * aborted. A fault's code is the
 * server's faultCode or one the client makes itself (-1, 1, or a FaultCode from 100 up;
 * see faultcode.h).
 *
 * Each call() creates a Query as a child of the client, connects it to the receivers and
 * starts it; the client deletes the query from the event loop once it has finished. Destroying the client ends the calls still
 * under way: their transfers stop and no outcome of theirs arrives afterwards. A receiver
 * may delete the client, another receiver or itself inside its slot.
 *
 * Settings are read afresh by every call: a change applies to the calls made after it,
 * never to one already under way. Arguments are encoded by their QVariant type: bool, int,
 * double, QString, QByteArray (base64), QDateTime, lists and maps of those; a call with an
 * argument that has no XML-RPC form is not sent and ends with fault
 * FaultCode::ArgumentNotEncodable (112).
 *
 * A client belongs to the thread that created it, which must run an event loop; it is not
 * to be used from other threads. Receivers in other threads get the outcome queued.
 */
class TOLVEXCLIENT_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    /**
     * \brief A client without a server URL; set one with setUrl() before calling.
     * \param parent the QObject parent, which owns the client
     */
    explicit Client(QObject *parent = nullptr);
    /**
     * \brief A client for the server at \a url.
     *
     * Unlike setUrl(), this stores \a url as it is, even when it is not valid; a call to
     * such a URL ends with fault FaultCode::UnsupportedUrl (100).
     * \param url the server, such as http://127.0.0.1:8000/RPC2; user info in it
     *        (https://user:password@host/RPC2) gives the credentials for HTTP authentication
     * \param parent the QObject parent, which owns the client
     */
    explicit Client(const QUrl &url, QObject *parent = nullptr);
    /**
     * \brief Ends the calls still under way, quietly.
     *
     * Their queries are destroyed with the client, their transfers stop, and no outcome
     * of theirs reaches a receiver.
     */
    ~Client() override;

    /**
     * \brief The server URL.
     * \return the URL calls are sent to; empty until one is set
     */
    QUrl url() const;
    /**
     * \brief Sets the server URL for the calls made afterwards.
     *
     * An invalid URL is stored as an empty one. A call while the URL is empty writes the
     * warning "Cannot execute call to" with the method name and ends with fault
     * FaultCode::UnsupportedUrl (100).
     * \param url the server; user info in it gives the credentials for HTTP authentication,
     *        which are never shown in a fault text
     */
    void setUrl(const QUrl &url);

    /**
     * \brief The User-Agent text.
     * \return the text calls send as their User-Agent header; "Vanta XMLRPC resources" by
     *         default
     */
    QString userAgent() const;
    /**
     * \brief Sets the User-Agent header of the calls made afterwards.
     * \param userAgent the text, stored as it is; while it is empty calls send
     *        "Vanta-XMLRPC". A text with a line break makes calls end with fault
     *        FaultCode::BadMetaData (111).
     */
    void setUserAgent(const QString &userAgent);

    /**
     * \brief Whether credentials go with HTTP Digest authentication only.
     * \return true when they answer a Digest challenge only; false (the default) when
     *         Basic is answered too
     */
    bool isDigestAuthEnabled() const;
    /**
     * \brief Restricts the credentials of the URL to HTTP Digest authentication.
     * \param enabled true: credentials answer a Digest challenge only, never Basic, and a
     *        server that offers no Digest gives fault FaultCode::Authentication (105);
     *        false (the default): either scheme is answered
     */
    void setDigestAuthEnabled(bool enabled);

    /**
     * \brief The deadline of a whole call.
     * \return the deadline in milliseconds; 0 (the default): none
     */
    int timeout() const;
    /**
     * \brief Sets a deadline for each call made afterwards.
     *
     * The deadline counts from call() to the outcome, time spent waiting for a free
     * connection included. A call without an outcome by then ends with fault
     * FaultCode::Timeout (103), whose text names the deadline. Independently of this, a
     * connection must be made within 50 seconds, and a server that sends nothing for as
     * long once the request went out ends the call with the same code.
     * \param msecs the deadline in milliseconds; 0 or less: none
     */
    void setTimeout(int msecs);
    /**
     * \brief The largest response body accepted.
     * \return the bound in bytes; 256 MiB by default
     */
    qint64 maximumResponseSize() const;
    /**
     * \brief Bounds the response body of each call made afterwards.
     *
     * A larger response, by its Content-Length or by the bytes received, ends its call at
     * once with fault FaultCode::TooLarge (109); the transfer stops and its bytes are
     * freed.
     * \param bytes the bound; below 1 restores the default
     */
    void setMaximumResponseSize(qint64 bytes);
    /**
     * \brief The cap on this client's connections to its server.
     * \return the cap; 0 (the default): the transport's setting for the calling thread,
     *         Tolvex::maximumConnectionsPerHost()
     */
    int maximumConnectionsPerHost() const;
    /**
     * \brief Caps the connections this client's calls open to the server at once.
     *
     * Further calls wait, in the order they were made, for a free connection and then
     * reuse it; nothing fails. Time spent waiting does not count against the connect
     * timeout, but it does against timeout().
     * \param connections the cap; 0 or less: the transport's setting for the calling
     *        thread, 16 unless Tolvex::setMaximumConnectionsPerHost() changed it
     */
    void setMaximumConnectionsPerHost(int connections);

    /**
     * \brief Sends a request header of the application's own with every call made afterwards.
     *
     * Names are matched in any letter case: a later name replaces an earlier one in another
     * case. Content-Type, Content-Length, Host and Transfer-Encoding are the transport's
     * own; setting one changes nothing and writes the warning "Request header not set,
     * since the transport sets it itself:" in TOLVEXCLIENT_LOG(). A CR, LF or NUL in the
     * name or the value, or a name that is no header token, makes each call end with fault
     * FaultCode::BadMetaData (111), whose text names neither. Headers go along on
     * redirects only to the same origin.
     * \param name the header's name, such as "Authorization"
     * \param value its value, sent as given; empty: the header is no longer sent
     * \sa Query::setRawHeader()
     */
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    /**
     * \brief A request header set with setRawHeader().
     * \param name the header's name, in any letter case
     * \return its value; empty when it is not set
     */
    QByteArray rawHeader(const QByteArray &name) const;
    /**
     * \brief Whether the client keeps the cookies its server sets.
     * \return true when cookies are kept and sent back; false (the default) otherwise
     */
    bool isCookiesEnabled() const;
    /**
     * \brief Keeps the cookies the server sets and sends them back on the later calls.
     *
     * The cookies are kept in memory for this client alone, never shared with another
     * client, and never written anywhere. The store belongs to the thread the setting is
     * made in, the client's own.
     * \param enabled true: keep and send cookies from now on; false (the default): send none,
     *        and forget those kept so far
     */
    void setCookiesEnabled(bool enabled);
    /**
     * \brief Whether calls ask for a compressed response.
     * \return true when calls send "Accept-Encoding: gzip, deflate"; false (the default)
     *         otherwise
     */
    bool isCompressionEnabled() const;
    /**
     * \brief Asks for a response compressed with gzip or deflate on the calls made afterwards.
     *
     * The response is inflated as it arrives, and the inflated bytes count against
     * maximumResponseSize(), so a small body that inflates past it ends its call with fault
     * FaultCode::TooLarge (109). Without compression a response in a content encoding that
     * was not asked for ends its call with fault FaultCode::ConnectionBroken (108).
     * \param enabled true: send "Accept-Encoding: gzip, deflate"; false (the default): ask for
     *        the response as it is
     */
    void setCompressionEnabled(bool enabled);

    /**
     * \brief Starts a call as call() does, and returns its query.
     *
     * Connect to the query's signals, lambdas included, before control returns to the event
     * loop; the outcome comes no earlier. The query's own settings (Query::setTimeout(),
     * Query::setRawHeader()) apply when they are set by then as well.
     * \code{.cpp}
     * Tolvex::Query *query = client.query(QStringLiteral("add"), {2, 3});
     * connect(query, &Tolvex::Query::message, this, [](const QVariantList &result) {
     *     qInfo() << "sum" << result.value(0).toInt();
     * });
     * connect(query, &Tolvex::Query::fault, this, [](int code, const QString &text) {
     *     qWarning() << "fault" << code << text;
     * });
     * \endcode
     * \param method the remote method's name, sent as it is
     * \param args the arguments, each one parameter of the call, in order
     * \param id any value, handed back with the outcome unchanged
     * \return the query, owned by the client, which deletes it from the event loop after
     *         Query::finished(); it must not be deleted before. Query::abort() ends the call.
     */
    Query *query(const QString &method, const QVariantList &args = {}, const QVariant &id = {});
    /**
     * \brief Whether the extensions nil and i8 are XML-RPC types for this client's calls.
     * \return true when they are; false (the default) for plain XML-RPC
     */
    bool isExtensionsEnabled() const;
    /**
     * \brief Makes the common extensions nil and i8 (and their ex: forms) XML-RPC types, both
     * ways, for the calls made afterwards.
     *
     * On, `<nil/>` arrives as QVariant::fromValue(nullptr) and `<i8>` as qlonglong, and a
     * null or invalid argument goes out as `<nil/>`, a qlonglong or a qulonglong within 64
     * signed bits as `<i8>`. Off, the server must not send them (they arrive as invalid
     * variants, with a warning) and such arguments end the call with fault
     * FaultCode::ArgumentNotEncodable (112).
     * \param enabled true: the extensions are types; false (the default): plain XML-RPC
     */
    void setExtensionsEnabled(bool enabled);

public Q_SLOTS:
    /**
     * \brief Calls \a method on the server with the arguments \a args.
     *
     * Returns at once; the outcome comes from the event loop, through exactly one of the
     * two receivers: \a messageSlot of \a msgObj with the returned values, or \a faultSlot
     * of \a faultObj with a fault code and text, each with \a id. A receiver or slot that
     * is null, or that Qt cannot connect, receives nothing; the call goes on and the
     * client still tidies up after it.
     *
     * \param method the remote method's name, sent as it is
     * \param args the arguments, each one parameter of the call, in order; an empty list
     *        gives a call without parameters
     * \param msgObj the receiver of the returned values
     * \param messageSlot its slot or signal, as SLOT() or SIGNAL() writes it, taking
     *        (const QVariantList &result, const QVariant &id)
     * \param faultObj the receiver of a fault
     * \param faultSlot its slot or signal, as SLOT() or SIGNAL() writes it, taking
     *        (int code, const QString &text, const QVariant &id)
     * \param id any value, handed back with the outcome unchanged; an invalid QVariant
     *        when none is given
     */
    void call(const QString &method, const QVariantList &args, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, \a arg; a QVariant that holds a list or a
     * map stays one parameter, an array or a struct.
     * \param method the remote method's name
     * \param arg the one argument
     * \param msgObj the receiver of the returned values
     * \param messageSlot its slot, taking (const QVariantList &, const QVariant &)
     * \param faultObj the receiver of a fault
     * \param faultSlot its slot, taking (int, const QString &, const QVariant &)
     * \param id handed back with the outcome unchanged
     */
    void call(const QString &method, const QVariant &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the int \a arg.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, int arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the boolean \a arg.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, bool arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the double \a arg; NaN and the
     * infinities have no XML-RPC form.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, double arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the string \a arg.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, const QString &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the bytes \a arg, sent as base64.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, const QByteArray &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one argument, the date and time \a arg.
     * \copydetails call(const QString &, const QVariant &, QObject *, const char *, QObject *, const char *, const QVariant &)
     */
    void call(const QString &method, const QDateTime &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    /**
     * \brief Calls \a method with one string argument for each string of \a arg.
     *
     * N strings give N parameters, not one array (for an array, wrap the list in a
     * QVariant); an empty list gives a call without parameters.
     * \param method the remote method's name
     * \param arg the arguments, one parameter each, in order
     * \param msgObj the receiver of the returned values
     * \param messageSlot its slot, taking (const QVariantList &, const QVariant &)
     * \param faultObj the receiver of a fault
     * \param faultSlot its slot, taking (int, const QString &, const QVariant &)
     * \param id handed back with the outcome unchanged
     */
    void call(const QString &method, const QStringList &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());

private:
    friend class ::ClientPrivate;
    ClientPrivate *const d;

    Q_PRIVATE_SLOT(d, void queryFinished(Query *))
};

} // namespace Tolvex

#endif
