// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "client_p.h"
#include "query_p.h"

#include <TolvexClient/tolvexclient_log.h>

#include <Nexo/nexo.h>
#include <Vorak/deferreddeletion.h>

#include <QtCore/QMap>

using Tolvex::Query;

ClientPrivate::ClientPrivate()
    : userAgent(QStringLiteral("Vanta XMLRPC resources"))
    , digestAuthEnabled(false)
    , maximumResponseSize(Nexo::DefaultMaximumResponseSize)
{
}

const QMap<QString, QString> &ClientPrivate::jobMetaData()
{
    if (metaDataStale) {
        QMap<QString, QString> pairs;
        pairs.insert(QStringLiteral("UserAgent"), userAgent.isEmpty() ? QStringLiteral("Vanta-XMLRPC") : userAgent);
        if (digestAuthEnabled)
            pairs.insert(QStringLiteral("WWW-Authenticate:"), QStringLiteral("Digest"));
        // Only what differs from the transfer's own defaults.
        if (timeout > 0)
            pairs.insert(QStringLiteral("Timeout"), QString::number(timeout));
        if (maximumResponseSize != Nexo::DefaultMaximumResponseSize)
            pairs.insert(QStringLiteral("MaxResponseSize"), QString::number(maximumResponseSize));
        if (maximumConnectionsPerHost > 0)
            pairs.insert(QStringLiteral("MaxConnectionsPerHost"), QString::number(maximumConnectionsPerHost));
        // Latin-1: the transport hands the caller's bytes on unchanged.
        for (const auto &header : qAsConst(rawHeaders))
            pairs.insert(Tolvex::QueryPrivate::headerKey(header.first), Tolvex::QueryPrivate::headerValue(header.second));
        if (cookieSession)
            pairs.insert(QStringLiteral("CookieSession"), QString::number(cookieSession));
        if (compressionEnabled)
            pairs.insert(QStringLiteral("AcceptEncoding"), QStringLiteral("gzip, deflate"));
        metaData = pairs;
        metaDataStale = false;
    }
    return metaData;
}

Query *ClientPrivate::createQuery(Tolvex::Client *client, const QString &method, const QVariant &id)
{
    // The call still goes out: what happens to it is the transfer's to decide.
    if (url.isEmpty())
        qCWarning(TOLVEXCLIENT_LOG) << "Cannot execute call to" << method << ": empty server URL";
    return Query::create(id, client);
}

void ClientPrivate::startQuery(Query *query, const QString &method, const QVariantList &args)
{
    // "UserAgent" (the fallback text when the setting is empty) and, with digest
    // authentication, "WWW-Authenticate:"; a shared copy, so a later setting leaves this
    // call's pairs as they are.
    const QMap<QString, QString> pairs = jobMetaData();
    adopt(query);
    query->call(url, method, args, pairs);
}

void ClientPrivate::adopt(Query *query)
{
    pendingQueries.append(query);
    // Told of finished() without a connection per call (QueryPrivate::deliver()).
    Tolvex::QueryPrivate::get(query)->owner = this;
    Tolvex::QueryPrivate::get(query)->extensions =
        extensionsEnabled ? Tolvex::Extensions::On : Tolvex::Extensions::Off;
}

void ClientPrivate::queryFinished(Query *query)
{
    Tolvex::QueryPrivate *const d = Tolvex::QueryPrivate::get(query);
    d->owner = nullptr; // once, even if finished() came again
    // Once in the list (adopt()), and calls mostly end in the order they began: the search
    // from the front stops early, where removeAll() would look at every call in flight.
    pendingQueries.removeOne(query);
    // Not at once: finished() is still being emitted. With the other queries that end in
    // this pass of the event loop, rather than one posted event each.
    if (!d->deletionAdded) {
        d->deletionAdded = true;
        DeferredDeletion::addTracked(query);
    }
}

namespace Tolvex {

Client::Client(QObject *parent)
    : QObject(parent)
    , d(new ClientPrivate)
{
}

Client::Client(const QUrl &url, QObject *parent)
    : QObject(parent)
    , d(new ClientPrivate)
{
    d->url = url;
}

Client::~Client()
{
    for (Query *query : qAsConst(d->pendingQueries)) {
        Tolvex::QueryPrivate::get(query)->owner = nullptr;
        query->deleteLater();
    }
    d->pendingQueries.clear();
    // Its store goes once the jobs killed below have let go of it.
    if (d->cookieSession)
        Nexo::closeCookieSession(d->cookieSession);
    delete d;
    // ~QObject now destroys the queries; each kills its job quietly.
}

QUrl Client::url() const
{
    return d->url;
}

void Client::setUrl(const QUrl &url)
{
    d->url = url.isValid() ? url : QUrl();
}

QString Client::userAgent() const
{
    return d->userAgent;
}

void Client::setUserAgent(const QString &userAgent)
{
    d->userAgent = userAgent;
    d->metaDataStale = true;
}

bool Client::isDigestAuthEnabled() const
{
    return d->digestAuthEnabled;
}

void Client::setDigestAuthEnabled(bool enabled)
{
    d->digestAuthEnabled = enabled;
    d->metaDataStale = true;
}

int Client::timeout() const
{
    return d->timeout;
}

void Client::setTimeout(int msecs)
{
    d->timeout = qMax(0, msecs);
    d->metaDataStale = true;
}

qint64 Client::maximumResponseSize() const
{
    return d->maximumResponseSize;
}

void Client::setMaximumResponseSize(qint64 bytes)
{
    d->maximumResponseSize = bytes > 0 ? bytes : Nexo::DefaultMaximumResponseSize;
    d->metaDataStale = true;
}

int Client::maximumConnectionsPerHost() const
{
    return d->maximumConnectionsPerHost;
}

void Client::setMaximumConnectionsPerHost(int connections)
{
    d->maximumConnectionsPerHost = qMax(0, connections);
    d->metaDataStale = true;
}

void Client::setRawHeader(const QByteArray &name, const QByteArray &value)
{
    // A name that cannot be sent is kept: each call then fails with fault 111 and says why.
    if (QueryPrivate::isReservedHeader(name))
        return;
    d->metaDataStale = true;
    for (int i = 0; i < d->rawHeaders.size(); ++i) {
        if (qstricmp(d->rawHeaders.at(i).first, name) != 0)
            continue;
        if (value.isEmpty())
            d->rawHeaders.remove(i);
        else
            d->rawHeaders[i] = qMakePair(name, value);
        return;
    }
    if (!value.isEmpty())
        d->rawHeaders.append(qMakePair(name, value));
}

QByteArray Client::rawHeader(const QByteArray &name) const
{
    for (const auto &header : qAsConst(d->rawHeaders)) {
        if (qstricmp(header.first, name) == 0)
            return header.second;
    }
    return QByteArray();
}

bool Client::isCookiesEnabled() const
{
    return d->cookieSession != 0;
}

void Client::setCookiesEnabled(bool enabled)
{
    if (enabled == (d->cookieSession != 0))
        return;
    if (enabled) {
        d->cookieSession = Nexo::openCookieSession();
    } else {
        Nexo::closeCookieSession(d->cookieSession);
        d->cookieSession = 0;
    }
    d->metaDataStale = true;
}

bool Client::isCompressionEnabled() const
{
    return d->compressionEnabled;
}

void Client::setCompressionEnabled(bool enabled)
{
    d->compressionEnabled = enabled;
    d->metaDataStale = true;
}

bool Client::isExtensionsEnabled() const
{
    return d->extensionsEnabled;
}

void Client::setExtensionsEnabled(bool enabled)
{
    d->extensionsEnabled = enabled;
}

void Client::call(const QString &method, const QVariantList &args, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    Query *query = d->createQuery(this, method, id);
    // The same connections the texts make, with each receiver's member found once.
    static const QMetaMethod messageSignal = QMetaMethod::fromSignal(&Query::message);
    static const QMetaMethod faultSignal = QMetaMethod::fromSignal(&Query::fault);
    d->members.connect(query, messageSignal, SIGNAL(message(QList<QVariant>,QVariant)), msgObj, messageSlot);
    d->members.connect(query, faultSignal, SIGNAL(fault(int,QString,QVariant)), faultObj, faultSlot);
    d->startQuery(query, method, args);
}

Query *Client::query(const QString &method, const QVariantList &args, const QVariant &id)
{
    Query *query = d->createQuery(this, method, id);
    d->startQuery(query, method, args);
    return query;
}

// Each single-argument form is the list form with a list of its own.

void Client::call(const QString &method, const QVariant &arg, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    call(method, QVariantList{arg}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, int arg, QObject *msgObj, const char *messageSlot,
                  QObject *faultObj, const char *faultSlot, const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, bool arg, QObject *msgObj, const char *messageSlot,
                  QObject *faultObj, const char *faultSlot, const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, double arg, QObject *msgObj, const char *messageSlot,
                  QObject *faultObj, const char *faultSlot, const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, const QString &arg, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, const QByteArray &arg, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, const QDateTime &arg, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    call(method, QVariantList{QVariant(arg)}, msgObj, messageSlot, faultObj, faultSlot, id);
}

void Client::call(const QString &method, const QStringList &arg, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    QVariantList args;
    args.reserve(arg.size());
    for (const QString &s : arg)
        args.append(QVariant(s));
    call(method, args, msgObj, messageSlot, faultObj, faultSlot, id);
}

} // namespace Tolvex

// The private slot needs ClientPrivate complete, so moc's output is compiled here.
#include "TolvexClient/moc_client.cpp"
