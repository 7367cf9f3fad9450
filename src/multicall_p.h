// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_MULTICALL_P_H
#define TOLVEXCLIENT_MULTICALL_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include "query_p.h"

#include <QtCore/QVector>

namespace Tolvex {

// The system.multicall convention: the calls go as one array of {methodName, params}
// structs, and each comes back as a one-element array holding its value or as a fault
// struct, in the order sent.
namespace Multicall {

// The method every batch calls.
QString methodName();

// One call as an element of system.multicall's array.
QVariant callEntry(const QString &method, const QVariantList &args);

// The outcome of each of `count` calls, from the outcome of the whole request: the
// whole request's fault for each when it failed; for an answer of the wrong shape a
// fault BatchResponseMalformed for each call it leaves without an outcome of its own.
QVector<Result> outcomes(const Result &whole, int count);

} // namespace Multicall

} // namespace Tolvex

#endif
