// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_CURLCOOKIES_P_H
#define NEXO_CURLCOOKIES_P_H

#include <QtCore/QHash>
#include <QtCore/QVector>

#include <curl/curl.h>

namespace Nexo {

// The cookie sessions of one thread: each is a libcurl share of cookies alone, made when
// its first job needs it and freed once it is closed and no transfer handle names it.
class CurlCookieSessions
{
public:
    ~CurlCookieSessions();

    void open(quint64 session);
    void close(quint64 session);
    // The share a job's handle is to use, or null for an unknown or closed session.
    // Every share handed out is given back with release().
    CURLSH *acquire(quint64 session);
    void release(quint64 session);

private:
    struct Session
    {
        CURLSH *share = nullptr;
        int users = 0;
        bool closed = false;
    };
    void freeClosed();

    QHash<quint64, Session> m_sessions;
    // Closed while a handle that was cleaned up later still named them.
    QVector<CURLSH *> m_retired;
};

} // namespace Nexo

#endif
