// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Signal: turn the ended job into exactly one of message() or fault(), then finished().
#include "client_p.h"
#include "query_p.h"
#include "codec/responsefeed_p.h"

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>
#include <Vorak/destructionguard.h>
#include <Vorak/vorak.h>

#include <new>

namespace Tolvex {

// Some servers send their faults with an error status; the job hands on such a page
// (small, and whole) before it reports the status.
static bool faultInErrorPage(const QByteArray &page, Extensions extensions, Result *fault)
{
    QDomDocument document;
    if (page.isEmpty() || !QueryPrivate::setResponseContent(&document, page) || !QueryPrivate::isFaultResponse(document))
        return false;
    *fault = QueryPrivate::parseFaultResponse(document, extensions);
    return true;
}

void QueryPrivate::slotResult(Vorak *job)
{
    std::shared_ptr<ResponseFeed> feed;
    for (int i = 0; i < pendingJobs.size(); ++i) {
        if (pendingJobs.at(i).job == job) {
            feed = std::move(pendingJobs[i].body);
            pendingJobs.remove(i);
            break;
        }
    }

    if (job->error() != 0) {
        Result serverFault;
        if (job->error() == Nexo::ErrorHttpStatus && feed && faultInErrorPage(feed->takeBody(), extensions, &serverFault))
            deliver(serverFault);
        else
            deliver(faultResult(job->error(), job->errorMessage()));
        return;
    }

    Result result;
    const qint64 size = feed ? feed->size() : 0;
    try {
        StreamResult streamed;
        if (feed && feed->finish(&streamed)) {
            result = fromStream(streamed);
        } else {
            // The body is this call's alone now: a long base64 value may take it over.
            QByteArray body = feed ? feed->takeBody() : QByteArray();
            feed.reset();
            result = decodeOwnedResponse(&body, extensions);
        }
    } catch (const std::bad_alloc &) {
        // A response under the size bound whose values do not fit in memory.
        feed.reset();
        result = faultResult(Nexo::ErrorTooLarge,
                             parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "The response (%1 bytes) does not fit in memory once decoded")
                                 .subs(QString::number(size))
                                 .toString());
    }
    deliver(result);
}

Result QueryPrivate::faultResult(int code, const QString &text)
{
    Result result;
    result.m_errorCode = code;
    result.m_errorString = text;
    return result;
}

Result QueryPrivate::messageResult(const QVariantList &values)
{
    Result result;
    result.m_success = true;
    result.m_data = values;
    return result;
}

void QueryPrivate::deliver(const Result &outcome)
{
    // Receivers on direct connections run inside these emissions and may delete the
    // query, its client or one another. Nothing of the query is touched after a receiver
    // has run unless the query still exists; the id goes out as a copy of its own, since
    // receivers hold a reference to it.
    Query *const q = query;
    const QVariant callId = id;
    const DestructionGuard alive(destroyed);
    awaitingOutcome = !pendingJobs.isEmpty();
    if (outcome.success())
        Q_EMIT q->message(outcome.data(), callId);
    else
        Q_EMIT q->fault(outcome.errorCode(), outcome.errorString(), callId);
    if (alive.isGone())
        return;
    if (ClientPrivate *const client = owner)
        client->queryFinished(q);
    Q_EMIT q->finished(q);
}

} // namespace Tolvex
