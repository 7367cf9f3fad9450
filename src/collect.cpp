// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Collect: the body arrives in pieces; it is parsed once, when the job has ended.
#include "query_p.h"

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>

#include <limits>
#include <new>

namespace Tolvex {

// A body grown piece by piece is copied at every growth that the allocator cannot do in
// place, and old and new buffer live side by side meanwhile: room for the announced size
// at once keeps a call's peak near the body itself. Room is only address space until the
// bytes come; a hint too large to get is no failure. A body that comes whole in its
// first piece is kept as that piece, without a copy.
static void reserveAnnounced(Nexo::Job *job, int first, QByteArray *body)
{
    const qint64 announced = job->announcedSize();
    if (announced <= first || announced >= qint64(std::numeric_limits<int>::max()) - 1)
        return;
    try {
        body->reserve(int(announced));
    } catch (const std::bad_alloc &) {
    }
}

void QueryPrivate::slotData(Nexo::Job *job, const QByteArray &data)
{
    // Each call's job has a body of its own; a piece from a job this query is not
    // waiting for has nowhere to go.
    for (int i = 0; i < pendingJobs.size(); ++i) {
        if (pendingJobs.at(i).job != job)
            continue;
        try {
            QByteArray &body = pendingJobs[i].body;
            if (body.isEmpty())
                reserveAnnounced(job, data.size(), &body);
            body.append(data);
        } catch (const std::bad_alloc &) {
            // Under the size bound but past what memory holds: this call fails, not the
            // application. The job is stopped, since nothing more of it can be kept.
            const qint64 received = qint64(pendingJobs.at(i).body.size()) + data.size();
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
