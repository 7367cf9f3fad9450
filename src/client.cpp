#include "client_p.h"

#include <TolvexClient/tolvexclient_log.h>

#include <Nexo/nexo.h>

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
        metaData = pairs;
        metaDataStale = false;
    }
    return metaData;
}

void ClientPrivate::queryFinished(Query *query)
{
    pendingQueries.removeAll(query);
    // Not at once: finished() is still being emitted.
    query->deleteLater();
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
    for (Query *query : qAsConst(d->pendingQueries))
        query->deleteLater();
    d->pendingQueries.clear();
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

void Client::call(const QString &method, const QVariantList &args, QObject *msgObj,
                  const char *messageSlot, QObject *faultObj, const char *faultSlot,
                  const QVariant &id)
{
    // The call still goes out: what happens to it is the transfer's to decide.
    if (d->url.isEmpty())
        qCWarning(TOLVEXCLIENT_LOG) << "Cannot execute call to" << method << ": empty server URL";

    // "UserAgent" (the fallback text when the setting is empty) and, with digest
    // authentication, "WWW-Authenticate:"; a shared copy, so a later setting leaves this
    // call's pairs as they are.
    const QMap<QString, QString> jobMetaData = d->jobMetaData();

    Query *query = Query::create(id, this);
    // Texts already in normalised form: connect() then finds them on its first lookup.
    connect(query, SIGNAL(message(QList<QVariant>,QVariant)), msgObj, messageSlot);
    connect(query, SIGNAL(fault(int,QString,QVariant)), faultObj, faultSlot);
    connect(query, SIGNAL(finished(Query*)), this, SLOT(queryFinished(Query*)));
    d->pendingQueries.append(query);

    query->call(d->url, method, args, jobMetaData);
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
