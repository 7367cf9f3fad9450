// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_EXPORT_H
#define TOLVEXCLIENT_EXPORT_H

#include <QtCore/qglobal.h>

/**
 * \file tolvexclient_export.h
 * \brief The export macro of the library's classes and functions.
 */

/**
 * \def TOLVEXCLIENT_EXPORT
 * \brief Marks a class or function as part of the library's binary interface.
 *
 * Exports it while the library itself is built (TOLVEXCLIENT_BUILDING defined), and imports
 * it everywhere else.
 */
#if defined(TOLVEXCLIENT_BUILDING)
#  define TOLVEXCLIENT_EXPORT Q_DECL_EXPORT
#else
#  define TOLVEXCLIENT_EXPORT Q_DECL_IMPORT
#endif

#endif
