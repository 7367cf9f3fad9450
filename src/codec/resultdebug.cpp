// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Result on a debug stream, so that applications can log what a response parsed into.
#include <TolvexClient/query.h>

#include <QtCore/QDebug>

namespace Tolvex {

#ifndef QT_NO_DEBUG_STREAM
QDebug operator<<(QDebug debug, const Result &result)
{
    // Every field, whatever success says: a record that looks wrong should show why.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Tolvex::Result(success: " << result.success()
                    << ", errorCode: " << result.errorCode()
                    << ", errorString: " << result.errorString()
                    << ", data: " << result.data() << ')';
    return debug;
}
#endif

} // namespace Tolvex
