// Signal: turn the ended job into exactly one of message() or fault(), then finished().
#include "query_p.h"

#include <Vorak/vorak.h>

namespace Tolvex {

void QueryPrivate::slotResult(Vorak *job)
{
    pendingJobs.removeAll(job);

    if (job->error() != 0) {
        // The bytes that did arrive stay in the buffer.
        Q_EMIT query->fault(job->error(), job->errorMessage(), id);
        Q_EMIT query->finished(query);
        return;
    }

    bool wellFormed = false;
    const Result result = decodeResponse(buffer, &wellFormed);
    if (wellFormed)
        buffer.truncate(0);

    if (result.success())
        Q_EMIT query->message(result.data(), id);
    else
        Q_EMIT query->fault(result.errorCode(), result.errorString(), id);
    Q_EMIT query->finished(query);
}

} // namespace Tolvex
