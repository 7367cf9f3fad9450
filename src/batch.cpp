// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Batch: calls gathered on a client and posted as one system.multicall request.
#include <TolvexClient/batch.h>

#include "client_p.h"
#include "multicall_p.h"
#include "query_p.h"

#include <TolvexClient/faultcode.h>

#include <Parlo/parlo.h>

#include <QtCore/QPointer>
#include <QtCore/QVector>

namespace Tolvex {

class BatchPrivate
{
public:
    struct Call
    {
        QPointer<Query> query; // null once the application deleted it
        QString method;
        QVariantList args;
    };

    Query *add(const QString &method, const QVariantList &args, const QVariant &id, QObject *msgObj = nullptr,
               const char *messageSlot = nullptr, QObject *faultObj = nullptr, const char *faultSlot = nullptr);
    // The calls that can be sent; the others end with fault ArgumentNotEncodable.
    QVector<Call> encodable(const QVector<Call> &calls, Extensions extensions) const;

    QPointer<Client> client;
    QVector<Call> calls;
};

Query *BatchPrivate::add(const QString &method, const QVariantList &args, const QVariant &id, QObject *msgObj,
                         const char *messageSlot, QObject *faultObj, const char *faultSlot)
{
    if (!client)
        return nullptr;
    Query *query = Query::create(id, client);
    if (msgObj || messageSlot)
        QObject::connect(query, SIGNAL(message(QList<QVariant>,QVariant)), msgObj, messageSlot);
    if (faultObj || faultSlot)
        QObject::connect(query, SIGNAL(fault(int,QString,QVariant)), faultObj, faultSlot);
    ClientPrivate *const cd = ClientPrivate::get(client);
    cd->adopt(query);
    // Abortable from now on, like a started call; its outcome comes from send().
    QueryPrivate::get(query)->awaitingOutcome = true;
    // The handle is the application's to delete until the batch is sent; the client
    // must not keep it then. Gone with the client, before the client's part is.
    QObject::connect(query, &QObject::destroyed, client, [cd, query] { cd->pendingQueries.removeAll(query); });
    calls.append({query, method, args});
    return query;
}

QVector<BatchPrivate::Call> BatchPrivate::encodable(const QVector<Call> &calls, Extensions extensions) const
{
    QVector<Call> fit;
    QByteArray scratch;
    for (const Call &call : calls) {
        // Deleted, or ended by abort(): nothing to send for it.
        if (!call.query || !QueryPrivate::get(call.query)->awaitingOutcome)
            continue;
        bool refused = false;
        for (int i = 0; i < call.args.size() && !refused; ++i) {
            QueryPrivate::EncodingProblem problem;
            scratch.truncate(0);
            if (!QueryPrivate::marshalInto(scratch, call.args.at(i), &problem, extensions)) {
                QueryPrivate::get(call.query)->refuseArguments(i, problem);
                refused = true;
            }
        }
        if (!refused)
            fit.append(call);
    }
    return fit;
}

Batch::Batch(Client *client)
    : d(new BatchPrivate)
{
    d->client = client;
}

Batch::~Batch()
{
    // Never sent: each call still ends, from the event loop, as every call does.
    const Result cancelled = QueryPrivate::faultResult(
        CallCancelled, parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "call cancelled: its batch was destroyed before send()").toString());
    for (const BatchPrivate::Call &call : qAsConst(d->calls)) {
        if (Query *query = call.query)
            QMetaObject::invokeMethod(
                query,
                [query, cancelled] {
                    if (QueryPrivate::get(query)->awaitingOutcome)
                        QueryPrivate::get(query)->deliver(cancelled);
                },
                Qt::QueuedConnection);
    }
    delete d;
}

Query *Batch::add(const QString &method, const QVariantList &args, const QVariant &id)
{
    return d->add(method, args, id);
}

void Batch::add(const QString &method, const QVariantList &args, QObject *msgObj, const char *messageSlot,
                QObject *faultObj, const char *faultSlot, const QVariant &id)
{
    d->add(method, args, id, msgObj, messageSlot, faultObj, faultSlot);
}

int Batch::size() const
{
    return d->calls.size();
}

bool Batch::isEmpty() const
{
    return d->calls.isEmpty();
}

void Batch::send()
{
    const QVector<BatchPrivate::Call> added = d->calls;
    d->calls.clear();
    Client *client = d->client;
    if (!client || added.isEmpty())
        return;
    ClientPrivate *const cd = ClientPrivate::get(client);
    const QVector<BatchPrivate::Call> calls =
        d->encodable(added, cd->extensionsEnabled ? Extensions::On : Extensions::Off);
    if (calls.isEmpty())
        return;

    QVariantList entries;
    entries.reserve(calls.size());
    QVector<QPointer<Query>> queries;
    queries.reserve(calls.size());
    for (const BatchPrivate::Call &call : calls) {
        entries.append(Multicall::callEntry(call.method, call.args));
        queries.append(call.query);
    }

    const QString method = Multicall::methodName();
    // The request is a query of the client like any other; its outcome is split among
    // the calls instead of being emitted to the application.
    Query *request = cd->createQuery(client, method, QVariant());
    const auto split = [queries](const Result &whole) {
        // A receiver may delete the client, and this request with it: work on copies.
        const QVector<QPointer<Query>> each = queries;
        const QVector<Result> outcomes = Multicall::outcomes(whole, each.size());
        for (int i = 0; i < each.size(); ++i) {
            Query *query = each.at(i);
            // Not for a call that abort() has ended already.
            if (query && QueryPrivate::get(query)->awaitingOutcome)
                QueryPrivate::get(query)->deliver(outcomes.at(i));
        }
    };
    QObject::connect(request, &Query::message, request, [split](const QVariantList &values) {
        const auto run = split;
        run(QueryPrivate::messageResult(values));
    });
    QObject::connect(request, &Query::fault, request, [split](int code, const QString &text) {
        const auto run = split;
        run(QueryPrivate::faultResult(code, text));
    });
    cd->startQuery(request, method, QVariantList{QVariant(entries)});
}

} // namespace Tolvex
