// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The handle's own controls: ending a call, and settings for this call alone.
#include "query_p.h"
#include "codec/responsefeed_p.h"

#include <TolvexClient/faultcode.h>
#include <TolvexClient/tolvexclient_log.h>

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>
#include <Vorak/vorak.h>

namespace Tolvex {

void Query::abort()
{
    if (!d->awaitingOutcome)
        return;
    // Quietly: the jobs' results must not make a second outcome.
    const QueryPrivate::PendingJobs jobs = std::move(d->pendingJobs);
    d->pendingJobs.clear();
    for (const QueryPrivate::PendingJob &pending : jobs)
        pending.job->kill(Vorak::Quietly);
    d->deliver(QueryPrivate::faultResult(CallCancelled, parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "call cancelled").toString()));
}

// Jobs take metadata until they start, which is once control is back in the event loop.
static void applyToPending(const QueryPrivate::PendingJobs &pendingJobs, const QString &key, const QString &value)
{
    for (const QueryPrivate::PendingJob &pending : pendingJobs) {
        if (auto *job = qobject_cast<Nexo::Job *>(pending.job))
            job->addMetaData(key, value);
    }
}

void Query::setTimeout(int msecs)
{
    // A null value is no value: the job then has no deadline, whatever the client said.
    const QString value = msecs > 0 ? QString::number(msecs) : QString();
    d->settings.insert(QStringLiteral("Timeout"), value);
    applyToPending(d->pendingJobs, QStringLiteral("Timeout"), value);
}

QString QueryPrivate::headerKey(const QByteArray &name)
{
    return QLatin1String("Header:") + QString::fromLatin1(name.constData(), name.size());
}

QString QueryPrivate::headerValue(const QByteArray &value)
{
    return QString::fromLatin1(value.constData(), value.size());
}

bool QueryPrivate::isReservedHeader(const QByteArray &name)
{
    if (!Nexo::isReservedHeader(name))
        return false;
    qCWarning(TOLVEXCLIENT_LOG) << "Request header not set, since the transport sets it itself:" << name;
    return true;
}

void Query::setRawHeader(const QByteArray &name, const QByteArray &value)
{
    if (QueryPrivate::isReservedHeader(name))
        return;
    // Kept as given, even empty: it then keeps the client's header of that name away.
    const QString key = QueryPrivate::headerKey(name);
    d->settings.insert(key, QueryPrivate::headerValue(value));
    applyToPending(d->pendingJobs, key, QueryPrivate::headerValue(value));
}

void QueryPrivate::applySettings(Nexo::Job *job) const
{
    for (auto it = settings.cbegin(), end = settings.cend(); it != end; ++it)
        job->addMetaData(it.key(), it.value());
}

qint64 Query::bytesReceived() const
{
    qint64 received = 0;
    for (const QueryPrivate::PendingJob &pending : qAsConst(d->pendingJobs))
        received += pending.body ? pending.body->size() : 0;
    return received;
}

qint64 Query::bytesExpected() const
{
    for (const QueryPrivate::PendingJob &pending : qAsConst(d->pendingJobs)) {
        if (auto *job = qobject_cast<Nexo::Job *>(pending.job))
            return job->expectedSize();
    }
    return -1;
}

} // namespace Tolvex
