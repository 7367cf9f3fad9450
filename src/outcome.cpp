// Signal: turn the ended job into exactly one of message() or fault(), then finished().
#include "query_p.h"

#include <Nexo/nexo.h>
#include <Parlo/parlo.h>
#include <Vorak/vorak.h>

#include <new>

namespace Tolvex {

// Some servers send their faults with an error status; the job hands on such a page
// (small, and whole) before it reports the status.
static bool faultInErrorPage(const QByteArray &page, Result *fault)
{
    QDomDocument document;
    if (page.isEmpty() || !QueryPrivate::setResponseContent(&document, page) || !QueryPrivate::isFaultResponse(document))
        return false;
    *fault = QueryPrivate::parseFaultResponse(document);
    return true;
}

void QueryPrivate::slotResult(Vorak *job)
{
    pendingJobs.removeAll(job);

    if (job->error() != 0) {
        Result serverFault;
        if (job->error() == Nexo::ErrorHttpStatus && faultInErrorPage(buffer, &serverFault)) {
            buffer.truncate(0);
            Q_EMIT query->fault(serverFault.errorCode(), serverFault.errorString(), id);
            Q_EMIT query->finished(query);
            return;
        }
        // The bytes that did arrive stay in the buffer.
        Q_EMIT query->fault(job->error(), job->errorMessage(), id);
        Q_EMIT query->finished(query);
        return;
    }

    bool wellFormed = false;
    Result result;
    try {
        result = decodeResponse(buffer, &wellFormed);
    } catch (const std::bad_alloc &) {
        // A response under the size bound whose values do not fit in memory.
        const int size = buffer.size();
        buffer = QByteArray();
        Q_EMIT query->fault(Nexo::ErrorTooLarge,
                            parlod("libtolvexclient5", "The response (%1 bytes) does not fit in memory once decoded")
                                .subs(QString::number(size))
                                .toString(),
                            id);
        Q_EMIT query->finished(query);
        return;
    }
    if (wellFormed)
        buffer.truncate(0);

    if (result.success())
        Q_EMIT query->message(result.data(), id);
    else
        Q_EMIT query->fault(result.errorCode(), result.errorString(), id);
    Q_EMIT query->finished(query);
}

} // namespace Tolvex
