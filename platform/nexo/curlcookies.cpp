// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Cookie sessions: one store per session, never shared between sessions.
#include "curlcookies_p.h"

namespace Nexo {

CurlCookieSessions::~CurlCookieSessions()
{
    for (const Session &session : qAsConst(m_sessions)) {
        if (session.share)
            m_retired.append(session.share);
    }
    m_sessions.clear();
    freeClosed();
}

void CurlCookieSessions::open(quint64 session)
{
    m_sessions.insert(session, Session());
}

void CurlCookieSessions::close(quint64 session)
{
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end())
        return;
    if (it->users > 0) {
        it->closed = true; // freed by the last release
        return;
    }
    if (it->share)
        m_retired.append(it->share);
    m_sessions.erase(it);
    freeClosed();
}

CURLSH *CurlCookieSessions::acquire(quint64 session)
{
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end() || it->closed)
        return nullptr;
    if (!it->share) {
        CURLSH *share = curl_share_init();
        // Cookies only: connections and DNS stay the thread's, shared by every job.
        if (!share || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
            if (share)
                curl_share_cleanup(share);
            return nullptr;
        }
        it->share = share;
    }
    ++it->users;
    return it->share;
}

void CurlCookieSessions::release(quint64 session)
{
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end())
        return;
    if (--it->users > 0 || !it->closed)
        return;
    if (it->share)
        m_retired.append(it->share);
    m_sessions.erase(it);
    freeClosed();
}

void CurlCookieSessions::freeClosed()
{
    // A handle removed from inside a libcurl callback is cleaned up a little later and
    // names its share until then: such a share is tried again next time.
    for (int i = m_retired.size() - 1; i >= 0; --i) {
        if (curl_share_cleanup(m_retired.at(i)) == CURLSHE_OK)
            m_retired.remove(i);
    }
}

} // namespace Nexo
