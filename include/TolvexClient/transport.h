// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_TRANSPORT_H
#define TOLVEXCLIENT_TRANSPORT_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QString>

/**
 * \file transport.h
 * \brief Settings of the HTTP transport that every Client shares.
 *
 * Calls go out through the library's own HTTP transport, which keeps connections open
 * between calls and shares them among all clients of a thread. The few settings it has
 * are not a client's but the process's or the thread's, so they are free functions here.
 * Each applies to calls that start afterwards; calls already under way keep what they had.
 */

namespace Tolvex {

/**
 * \brief Trusts the CA certificates in \a fileName for HTTPS instead of the system store.
 *
 * \a fileName names a PEM file with one or more CA certificates. An empty name restores the
 * system's certificate store, which is the default. Verification of the server's
 * certificate and host name is always on; this only chooses whom to trust. A file that cannot
 * be read makes HTTPS calls fail with fault Ssl (104).
 *
 * The setting is process-wide and may be changed from any thread.
 * \param fileName the PEM file; empty: the system store
 */
TOLVEXCLIENT_EXPORT void setCaCertificatesFile(const QString &fileName);

/**
 * \brief Caps the connections the calling thread opens to one host at once.
 *
 * A host is a scheme, host name and port. Calls beyond the cap wait, in the order they
 * were made, for a connection of that host to become free, and then reuse it. A value below
 * 1 restores the default of 16. Client::setMaximumConnectionsPerHost() sets a cap for one
 * client's calls instead.
 *
 * The setting belongs to the calling thread: each thread that makes calls has its own
 * connections and its own cap.
 *
 * \param connections the cap; below 1: the default, 16
 * \sa maximumConnectionsPerHost()
 */
TOLVEXCLIENT_EXPORT void setMaximumConnectionsPerHost(int connections);

/**
 * \brief The calling thread's cap on connections to one host.
 * \return the cap, 16 unless setMaximumConnectionsPerHost() changed it
 */
TOLVEXCLIENT_EXPORT int maximumConnectionsPerHost();

} // namespace Tolvex

#endif
