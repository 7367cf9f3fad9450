// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Batches: system.multicall's request entries, and its answer split into one outcome per call.
#include "multicall_p.h"
#include "valuerules_p.h"

#include <TolvexClient/faultcode.h>

#include <Parlo/parlo.h>

namespace Tolvex {

namespace Multicall {

namespace {

// Builds the fault for an answer of the wrong shape; outcomes() copies one to every call, while
// itemOutcome() makes one for a single entry.
Result malformed(const QString &text)
{
    return QueryPrivate::faultResult(BatchResponseMalformed, text);
}

// A call's own entry: a one-element array with its value, or a fault struct.
Result itemOutcome(const QVariant &item, int index)
{
    if (item.userType() == QMetaType::QVariantList) {
        const QVariantList values = item.toList();
        // An empty array or one of two or more values falls through to the malformed fault below.
        // The list is passed on still wrapped, so data() holds one value.
        if (values.size() == 1)
            return QueryPrivate::messageResult(values);
    } else if (item.userType() == QMetaType::QVariantMap) {
        const QVariantMap fault = item.toMap();
        // Both members are required: a struct with only one of them is malformed, not a fault with
        // a default code or text.
        if (fault.contains(QStringLiteral("faultCode")) && fault.contains(QStringLiteral("faultString"))) {
            int code = 0;
            QString text;
            ValueRules::readFault(item, &code, &text);
            return QueryPrivate::faultResult(code, text);
        }
    }
    // index counts from 0 but the text counts from 1, so entry 0 is named call 1.
    return malformed(parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "system.multicall answered call %1 with neither a one-element "
                                                "array nor a fault struct")
                         .subs(index + 1)
                         .toString());
}

} // namespace

QString methodName()
{
    return QStringLiteral("system.multicall");
}

QVariant callEntry(const QString &method, const QVariantList &args)
{
    return QVariantMap{{QStringLiteral("methodName"), method}, {QStringLiteral("params"), args}};
}

// Each path returns count results, so a caller can pair result i with call i.
QVector<Result> outcomes(const Result &whole, int count)
{
    if (!whole.success())
        return QVector<Result>(count, whole);
    const QVariantList values = whole.data();
    // The size is tested first, so at(0) is not reached on an empty list.
    if (values.size() != 1 || values.at(0).userType() != QMetaType::QVariantList)
        return QVector<Result>(
            count, malformed(parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "system.multicall answered without an array of results")
                                 .toString()));
    const QVariantList items = values.at(0).toList();
    // Which answer belongs to which call is not known once the count differs.
    if (items.size() != count)
        return QVector<Result>(count, malformed(parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN,
                                                       "system.multicall answered %1 results for %2 calls")
                                                    .subs(items.size())
                                                    .subs(count)
                                                    .toString()));
    QVector<Result> each;
    each.reserve(count);
    // A bad entry costs only its own call: [[5], 7] for two calls gives a message holding 5, then
    // a malformed fault naming call 2.
    for (int i = 0; i < count; ++i)
        each.append(itemOutcome(items.at(i), i));
    return each;
}

} // namespace Multicall

} // namespace Tolvex
