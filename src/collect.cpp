// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Collect: the body arrives in pieces, each decoded as it comes (codec/responsefeed.cpp).
#include "query_p.h"
#include "codec/responsefeed_p.h"

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>

#include <new>

namespace Tolvex {

void QueryPrivate::slotData(Nexo::Job *job, const QByteArray &data)
{
    // Each call's job has a body of its own; a piece from a job this query is not
    // waiting for has nowhere to go.
    for (int i = 0; i < pendingJobs.size(); ++i) {
        if (pendingJobs.at(i).job != job)
            continue;
        PendingJob &pending = pendingJobs[i];
        try {
            if (!pending.body) {
                pending.body = std::make_shared<ResponseFeed>(extensions);
                pending.body->setExpectedSize(job->announcedSize());
            }
            pending.body->feed(data);
        } catch (const std::bad_alloc &) {
            // Under the size bound but past what memory holds: this call fails, not the
            // application. The job is stopped, since nothing more of it can be kept.
            const qint64 received = pending.body ? pending.body->size() : qint64(data.size());
            pendingJobs.remove(i);
            job->kill(Vorak::Quietly);
            deliver(faultResult(Nexo::ErrorTooLarge,
                                parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "The response does not fit in memory (%1 bytes received)")
                                    .subs(QString::number(received))
                                    .toString()));
        }
        return;
    }
}

} // namespace Tolvex
