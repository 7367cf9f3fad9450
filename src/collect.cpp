// Collect: the body arrives in pieces; it is parsed once, when the job has ended.
#include "query_p.h"

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>

#include <new>

namespace Tolvex {

void QueryPrivate::slotData(Nexo::Job *job, const QByteArray &data)
{
    try {
        buffer.append(data);
    } catch (const std::bad_alloc &) {
        // Under the size bound but past what memory holds: this call fails, not the
        // application. The job is stopped, since nothing more of it can be kept.
        const qint64 received = qint64(buffer.size()) + data.size();
        buffer = QByteArray();
        pendingJobs.removeAll(job);
        job->kill(Vorak::Quietly);
        Q_EMIT query->fault(Nexo::ErrorTooLarge,
                            parlod("libtolvexclient5", "The response does not fit in memory (%1 bytes received)")
                                .subs(QString::number(received))
                                .toString(),
                            id);
        Q_EMIT query->finished(query);
    }
}

} // namespace Tolvex
