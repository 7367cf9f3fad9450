// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "response.h"

#include "query_p.h"

namespace TolvexCall {

// Runs the library's query decoder on a response body and copies its result into an Outcome,
// filling either the values or the fault fields.
Outcome decodeResponse(const QByteArray &body, bool extensions)
{
    const Tolvex::Result result = Tolvex::QueryPrivate::decodeResponse(
        body, nullptr, extensions ? Tolvex::Extensions::On : Tolvex::Extensions::Off);
    Outcome outcome;
    // The fields of the branch not taken keep their defaults.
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
