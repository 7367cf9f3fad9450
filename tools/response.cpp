#include "response.h"

#include "query_p.h"

namespace TolvexCall {

Outcome decodeResponse(const QByteArray &body)
{
    const Tolvex::Result result = Tolvex::QueryPrivate::decodeResponse(body);
    Outcome outcome;
    outcome.isMessage = result.success();
    if (outcome.isMessage) {
        outcome.values = result.data();
    } else {
        outcome.faultCode = result.errorCode();
        outcome.faultText = result.errorString();
    }
    return outcome;
}

} // namespace TolvexCall
