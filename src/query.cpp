// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "query_p.h"

#include <Vorak/deferreddeletion.h>
#include <Vorak/vorak.h>

namespace Tolvex {

QueryPrivate::QueryPrivate(Query *q)
    : query(q)
{
}

Query *Query::create(const QVariant &id, QObject *parent)
{
    return new Query(id, parent);
}

Query::Query(const QVariant &id, QObject *parent)
    : QObject(parent)
    , d(new QueryPrivate(this))
{
    d->id = id;
}

Query::~Query()
{
    // Quietly: no result may reach a query that is going away.
    for (const QueryPrivate::PendingJob &pending : qAsConst(d->pendingJobs))
        pending.job->kill(Vorak::Quietly);
    if (d->deletionAdded)
        DeferredDeletion::forget(this);
    if (d->destroyed)
        *d->destroyed = true;
    delete d;
}

} // namespace Tolvex

// The private slots need QueryPrivate complete, so moc's output is compiled here.
#include "TolvexClient/moc_query.cpp"
