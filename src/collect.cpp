// Collect: the body arrives in pieces; it is parsed once, when the job has ended.
#include "query_p.h"

namespace Tolvex {

void QueryPrivate::slotData(Nexo::Job *, const QByteArray &data)
{
    buffer.append(data);
}

} // namespace Tolvex
