// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_CURLMULTI_P_H
#define NEXO_CURLMULTI_P_H

#include "curlpool_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QTimer>
#include <QtCore/QVector>

#include <curl/curl.h>

namespace Nexo {

class CurlJob;

// One libcurl multi handle per thread, driven by that thread's event loop.
// libcurl's callbacks only collect; signals are emitted after libcurl has returned, so a
// receiver may kill jobs, make new ones or run a nested event loop.
class CurlMulti : public QObject
{
public:
    static CurlMulti *current();
    ~CurlMulti() override;

    bool isValid() const { return m_multi != nullptr; }
    CurlPool &pool() { return m_pool; }
    void schedule(CurlJob *job);
    void unschedule(CurlJob *job);
    bool attach(CurlJob *job);
    void detach(CurlJob *job);
    void enqueue(CurlJob *job);
    void startSoon(); // the next start round begins the jobs the pool let in
    // m_clock's time; within a pass through libcurl read once for all its callbacks, as a
    // pass is short against the transfers' silence checks, which count in seconds.
    qint64 now()
    {
        if (!m_inCurl)
            return m_clock.elapsed();
        if (m_passTime < 0)
            m_passTime = m_clock.elapsed();
        return m_passTime;
    }

private:
    friend class CurlPool; // hands the socket callbacks to its easy handles
    struct Watch;

    CurlMulti();
    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *userp, void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);
    static curl_socket_t openSocketCallback(void *clientp, curlsocktype purpose, curl_sockaddr *address);
    static int closeSocketCallback(void *clientp, curl_socket_t socket);
    void startScheduled();
    void watch(curl_socket_t socket, int what);
    void dropWatch(curl_socket_t socket);
    void notified(curl_socket_t socket, int mask);
    void act(curl_socket_t socket, int mask);
    void collect();
    void deliver();
    void releaseLater();

    CURLM *m_multi = nullptr;
    CurlPool m_pool;
    QTimer m_timer;      // libcurl's own timeout
    QElapsedTimer m_clock; // since the multi handle was made
    qint64 m_timerDue = -1; // m_clock's time at which m_timer fires, while it is active
    qint64 m_passTime = -1; // now() in the current pass through libcurl, once read
    QTimer m_startTimer; // starts scheduled jobs from the event loop
    QVector<CurlJob *> m_scheduled; // jobs made since the last start round
    QVector<CurlJob *> m_jobs;   // jobs that hold m_multi
    int m_transfers = 0;         // of them, those whose easy handle libcurl has
    QVector<CurlJob *> m_ready;  // jobs with data or a result to hand out
    // Easy handles to remove once libcurl has returned, with what they still name.
    struct Orphan
    {
        CURL *easy;
        curl_slist *headers; // owned; null: none of its own
        ParsedUrl url;
    };
    QVector<Orphan> m_orphans;
    QHash<curl_socket_t, Watch *> m_watches;
    long m_maxConnections = 16; // idle connections kept: at least twice the most transfers at once
    bool m_inCurl = false;
    bool m_delivering = false;
    bool m_startingAtOnce = false; // a job made by a receiver is being started from deliver()
    bool m_closing = false;
};

} // namespace Nexo

#endif
