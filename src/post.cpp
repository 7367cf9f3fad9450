// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Post: render the request and hand it to a transfer job.
#include "query_p.h"

#include <TolvexClient/faultcode.h>
#include <TolvexClient/tolvexclient_log.h>

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>

namespace Tolvex {

// The transport's codes are the client's own codes 100 to 111.
static_assert(Nexo::ErrorUnsupportedUrl == int(UnsupportedUrl) && Nexo::ErrorCouldNotConnect == int(CouldNotConnect)
                  && Nexo::ErrorUnknownHost == int(UnknownHost) && Nexo::ErrorTimeout == int(Timeout)
                  && Nexo::ErrorSsl == int(Ssl) && Nexo::ErrorAuthentication == int(Authentication)
                  && Nexo::ErrorHttpStatus == int(HttpStatus) && Nexo::ErrorRedirect == int(Redirect)
                  && Nexo::ErrorConnectionBroken == int(ConnectionBroken) && Nexo::ErrorTooLarge == int(TooLarge)
                  && Nexo::ErrorInternal == int(Internal) && Nexo::ErrorBadMetaData == int(BadMetaData),
              "FaultCode mirrors Nexo::Error");

void Query::call(const QUrl &server, const QString &method, const QVariantList &args,
                 const QMap<QString, QString> &jobMetaData)
{
    d->awaitingOutcome = true;
    QueryPrivate::EncodingProblem problem;
    int argument = -1;
    const QByteArray document = QueryPrivate::markupCallToSend(method, args, &problem, &argument, d->extensions);
    if (argument >= 0) {
        d->refuseArguments(argument, problem);
        return;
    }

    Nexo::Job *job = Nexo::http_post(server, document, Nexo::HideProgressInfo);
    if (!job) {
        // Never show a password from the URL's user info.
        qCWarning(TOLVEXCLIENT_LOG) << "Unable to create Nexo job for" << server.url(QUrl::RemovePassword);
        return;
    }

    job->addMetaData(QStringLiteral("content-type"), QStringLiteral("Content-Type: text/xml; charset=utf-8"));
    job->addMetaData(QStringLiteral("ConnectTimeout"), QStringLiteral("50"));
    for (auto it = jobMetaData.cbegin(), end = jobMetaData.cend(); it != end; ++it)
        job->addMetaData(it.key(), it.value());
    d->applySettings(job);

    // Body and result come without a connection: the job is killed quietly, which drops
    // both receivers, before this query goes.
    job->setDataReceiver([](void *query, Nexo::Job *job, const QByteArray &piece) {
        static_cast<QueryPrivate *>(query)->slotData(job, piece);
    }, d);
    job->setResultReceiver([](void *query, Vorak *job) { static_cast<QueryPrivate *>(query)->slotResult(job); }, d);
    d->pendingJobs.append({job, nullptr});
}

void QueryPrivate::refuseArguments(int argument, const EncodingProblem &problem)
{
    const QString where = problem.where();
    const QString detail = QStringLiteral("argument %1").arg(argument + 1)
        + (where.isEmpty() ? QString() : QStringLiteral(" at ") + where) + QStringLiteral(": ") + problem.what;
    // TRANSLATORS: %1 names the argument (its position, from 1) and what cannot be sent.
    const Result outcome = faultResult(
        ArgumentNotEncodable, parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "argument cannot be encoded: %1").subs(detail).toString());
    // Not from inside call(): its caller sees this outcome as it sees every other one,
    // later, from the event loop. Dropped with the query if that goes first.
    QMetaObject::invokeMethod(query, [this, outcome] {
        if (awaitingOutcome) // not after abort()
            deliver(outcome);
    }, Qt::QueuedConnection);
}

} // namespace Tolvex
