// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_LOG_H
#define TOLVEXCLIENT_LOG_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QLoggingCategory>

/**
 * \file tolvexclient_log.h
 * \brief The logging category of the library's warnings.
 */

/**
 * \brief The category "orvo.tolvexclient", through which every warning of the library goes.
 *
 * The library writes warnings only: a call without a server URL, a value without an
 * XML-RPC encoding or decoding, a transfer that could not be made. Debug messages are off
 * and warnings on by default; Qt's logging rules change that by the category's name:
 * \code
 * QT_LOGGING_RULES="orvo.tolvexclient.warning=false" myapp
 * \endcode
 * A message handler installed with qInstallMessageHandler() gets each message with the
 * category's name as its context.
 * \return the category, created on the first call and the same object afterwards; safe to
 *         call from any thread
 */
TOLVEXCLIENT_EXPORT const QLoggingCategory &TOLVEXCLIENT_LOG();

#endif
