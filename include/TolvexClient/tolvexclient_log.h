#ifndef TOLVEXCLIENT_LOG_H
#define TOLVEXCLIENT_LOG_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QLoggingCategory>

// The category "orvo.tolvexclient": every warning of the library goes through it.
TOLVEXCLIENT_EXPORT const QLoggingCategory &TOLVEXCLIENT_LOG();

#endif
