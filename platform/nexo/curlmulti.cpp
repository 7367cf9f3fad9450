// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The multi handle of a thread, driven by that thread's event loop: socket notifiers,
// libcurl's timer, and the rounds that start jobs and hand out what they received.
#include "curlmulti_p.h"

#include "curljob_p.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QThreadStorage>

#include <algorithm>
#include <climits>
#include <mutex>

#ifdef Q_OS_WIN
#  include <winsock2.h>
#else
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace Nexo {


// The notifiers of one socket. Switching a notifier on or off costs a wakeup of the event
// dispatcher each time, so a connection's notifiers live as long as its socket.
struct CurlMulti::Watch
{
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    int wanted = CURL_POLL_NONE; // what libcurl waits for now
    bool connection = false;     // opened through openSocketCallback, so closed through ours
};

namespace {

// The thread's multi handle, found without QThreadStorage's lookup; cleared when it goes.
thread_local CurlMulti *currentMulti = nullptr;

} // namespace

CurlMulti *CurlMulti::current()
{
    if (currentMulti)
        return currentMulti;
    // Deleted when the thread ends (for the main thread: with the application object),
    // from that thread.
    static QThreadStorage<CurlMulti *> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new CurlMulti);
    currentMulti = perThread.localData();
    return currentMulti;
}

CurlMulti::CurlMulti()
    : m_pool(this)
{
    // A zero timer rather than a posted event per job: each posted event writes to the
    // event dispatcher's wakeup descriptor.
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(0);
    connect(&m_startTimer, &QTimer::timeout, this, [this] { startScheduled(); });

    static std::once_flag once;
    static CURLcode initialised = CURLE_FAILED_INIT;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK)
        return;
    m_multi = curl_multi_init();
    if (!m_multi)
        return;
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, static_cast<void *>(this));
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, static_cast<void *>(this));
    // The connection cache follows the number of transfers (see attach): a cap below the
    // number of calls in flight closes and reopens a connection for nearly every call.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, m_maxConnections);
    m_timer.setSingleShot(true);
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    if (currentMulti == this)
        currentMulti = nullptr;
    m_closing = true;
    m_timer.stop();
    m_startTimer.stop();
    for (CurlJob *job : qAsConst(m_scheduled)) {
        job->m_scheduled = false;
        job->m_home = nullptr;
    }
    m_scheduled.clear();
    m_pool.close();
    // Jobs still running when their thread ends can never finish; free their transfers.
    const QVector<CurlJob *> jobs = m_jobs;
    for (CurlJob *job : jobs)
        job->detach();
    releaseLater();
    m_pool.releaseSpares();
    if (m_multi)
        curl_multi_cleanup(m_multi); // closes the cached connections
    // The pool frees the shared header lists after this, when no handle names them.
    for (Watch *w : qAsConst(m_watches))
        delete w; // the notifiers are children and go with this object
}

void CurlMulti::schedule(CurlJob *job)
{
    job->m_scheduled = true;
    m_scheduled.append(job);
    if (!m_startTimer.isActive())
        m_startTimer.start();
}

void CurlMulti::unschedule(CurlJob *job)
{
    job->m_scheduled = false;
    m_scheduled.removeOne(job);
}

// Starts the jobs made since the last round, then lets libcurl begin their transfers at
// once instead of one more round through the event loop for its zero timeout. The jobs
// that got a free connection meanwhile go first, in the same libcurl round: a libcurl
// round inside each finished call's ending made 12% to 20% fewer calls/s with 32 and 128
// in flight than one round for all of a pass.
void CurlMulti::startScheduled()
{
    bool attached = m_pool.beginAdmitted();
    // Taken one at a time: a job deleted by the receiver of an earlier one's failure has
    // left the list (unschedule()). No more than were there at the start, so that a
    // receiver making a job for each failure cannot keep the round going.
    for (int round = m_scheduled.size(); round > 0 && !m_scheduled.isEmpty(); --round) {
        CurlJob *const job = m_scheduled.takeFirst();
        job->m_scheduled = false;
        attached = job->start(this) || attached; // may fail and emit its result
    }
    if (attached)
        act(CURL_SOCKET_TIMEOUT, 0);
}

bool CurlMulti::attach(CurlJob *job)
{
    if (!m_jobs.contains(job)) // a redirect attaches the job again
        m_jobs.append(job);
    if (2L * m_jobs.size() > m_maxConnections) {
        m_maxConnections = 2L * m_jobs.size();
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, m_maxConnections);
    }
    job->m_multi = this;
    if (curl_multi_add_handle(m_multi, job->m_easy) != CURLM_OK)
        return false;
    job->m_attached = true;
    ++m_transfers;
    return true;
}

void CurlMulti::detach(CurlJob *job)
{
    if (job->m_attached) {
        job->m_attached = false;
        --m_transfers;
        if (m_inCurl) {
            // Not from inside a libcurl callback: remove it once libcurl has returned.
            m_orphans.append(Orphan{job->m_easy, job->m_ownsHeaders ? job->m_headers : nullptr,
                                    job->m_handleState.parsedUrl});
            job->m_easy = nullptr;
            job->m_headers = nullptr;
            job->m_ownsHeaders = false;
        } else {
            curl_multi_remove_handle(m_multi, job->m_easy);
        }
    }
    if (job->m_queued) {
        job->m_queued = false;
        m_ready.removeAll(job);
    }
    m_jobs.removeOne(job);
    job->m_multi = nullptr;
}

void CurlMulti::enqueue(CurlJob *job)
{
    if (!job->m_queued) {
        job->m_queued = true;
        m_ready.append(job);
    }
}

void CurlMulti::releaseLater()
{
    const auto orphans = std::move(m_orphans);
    m_orphans.clear();
    for (const Orphan &orphan : orphans) {
        curl_multi_remove_handle(m_multi, orphan.easy);
        curl_easy_cleanup(orphan.easy);
        if (orphan.headers)
            curl_slist_free_all(orphan.headers);
    }
}

int CurlMulti::socketCallback(CURL *, curl_socket_t socket, int what, void *userp, void *)
{
    static_cast<CurlMulti *>(userp)->watch(socket, what);
    return 0;
}

int CurlMulti::timerCallback(CURLM *, long timeoutMs, void *userp)
{
    auto *self = static_cast<CurlMulti *>(userp);
    if (self->m_closing)
        return 0;
    if (timeoutMs < 0) {
        self->m_timer.stop();
        return 0;
    }
    // libcurl asks again for nearly every transfer it touches, each time for a moment a
    // little later (its idle check, a second from now). A timer that fires sooner stays:
    // libcurl, woken early, finds nothing due and asks for the moment again, at most about
    // once a second, where restarting costs a round through the dispatcher's timers per call.
    const qint64 due = self->m_clock.elapsed() + timeoutMs;
    if (self->m_timer.isActive() && self->m_timerDue <= due)
        return 0;
    self->m_timerDue = due;
    self->m_timer.start(static_cast<int>(std::min(timeoutMs, long(INT_MAX))));
    return 0;
}

curl_socket_t CurlMulti::openSocketCallback(void *clientp, curlsocktype, curl_sockaddr *address)
{
    auto *self = static_cast<CurlMulti *>(clientp);
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket != CURL_SOCKET_BAD && !self->m_closing) {
        Watch *&w = self->m_watches[socket];
        if (!w)
            w = new Watch;
        w->connection = true;
    }
    return socket;
}

int CurlMulti::closeSocketCallback(void *clientp, curl_socket_t socket)
{
    static_cast<CurlMulti *>(clientp)->dropWatch(socket);
#ifdef Q_OS_WIN
    return ::closesocket(socket) == 0 ? 0 : 1;
#else
    return ::close(socket) == 0 ? 0 : 1;
#endif
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto it = m_watches.constFind(socket);
        if (it == m_watches.cend())
            return;
        Watch *w = it.value();
        if (!w->connection)
            return dropWatch(socket); // closed without telling us (the resolver's, say)
        // Most likely an idle connection kept for the next call: its read notifier stays
        // on, and is switched off only if it fires meanwhile (the peer closed it). A
        // writable socket would fire at once, so that notifier goes off now.
        w->wanted = CURL_POLL_NONE;
        if (w->write)
            w->write->setEnabled(false);
        return;
    }
    if (m_closing)
        return;
    Watch *&w = m_watches[socket];
    if (!w)
        w = new Watch;
    w->wanted = what;
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !w->read) {
        w->read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(w->read, &QSocketNotifier::activated, this, [this, socket] { notified(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w->write) {
        w->write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(w->write, &QSocketNotifier::activated, this, [this, socket] { notified(socket, CURL_CSELECT_OUT); });
    }
    // Switching is what costs; QSocketNotifier does nothing when the state stays.
    if (w->read)
        w->read->setEnabled(wantRead);
    if (w->write)
        w->write->setEnabled(wantWrite);
}

void CurlMulti::dropWatch(curl_socket_t socket)
{
    Watch *w = m_watches.take(socket);
    if (!w)
        return;
    // The notifier may be the one whose signal is running right now.
    for (QSocketNotifier *n : {w->read, w->write}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    delete w;
}

void CurlMulti::notified(curl_socket_t socket, int mask)
{
    Watch *w = m_watches.value(socket);
    if (!w)
        return;
    const int wanted = mask == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
    if (!(w->wanted & wanted)) {
        // An idle connection that became readable: closed by the peer, or data nobody
        // asked for. libcurl finds out when it next looks at the connection.
        QSocketNotifier *n = mask == CURL_CSELECT_IN ? w->read : w->write;
        if (n)
            n->setEnabled(false);
        return;
    }
    act(socket, mask);
}

void CurlMulti::act(curl_socket_t socket, int mask)
{
    if (m_inCurl || m_closing)
        return;
    int running = 0;
    m_inCurl = true;
    m_passTime = -1;
    curl_multi_socket_action(m_multi, socket, mask, &running);
    m_inCurl = false;
    releaseLater();
    // Connections that came free have gone to the jobs waiting for them (CurlPool::leaveHost)
    // before anyone is told, so a job made by a receiver queues behind them.
    collect();
    deliver();
}

void CurlMulti::collect()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        char *owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        auto *job = reinterpret_cast<CurlJob *>(owner);
        curl_multi_remove_handle(m_multi, easy);
        if (job && job->m_easy == easy) {
            job->m_attached = false;
            --m_transfers;
            job->transferDone(code);
        }
    }
}

void CurlMulti::deliver()
{
    if (m_delivering)
        return; // a nested event loop inside a receiver; the outer round goes on
    m_delivering = true;
    while (!m_ready.isEmpty()) {
        CurlJob *job = m_ready.takeFirst();
        job->m_queued = false;
        job->deliver(); // may kill, unqueue or make other jobs
    }
    m_delivering = false;
    // One call after the other: the next one goes out now rather than one round through
    // the event loop later (its maker has returned, so it has its metadata and its
    // connections). With other transfers running, jobs keep starting together from the
    // start timer, which measured cheaper per job. Not again from the deliveries of that
    // start, so that a receiver making a job for each failure cannot stack up rounds here.
    // A finished job stays in m_jobs until it is deleted: what counts is the transfers.
    if (!m_startingAtOnce && m_transfers == 0 && m_scheduled.size() == 1 && !m_closing) {
        m_startingAtOnce = true;
        m_startTimer.stop();
        startScheduled();
        m_startingAtOnce = false;
    }
}

void CurlMulti::startSoon()
{
    if (!m_startTimer.isActive() && !m_closing)
        m_startTimer.start();
}

} // namespace Nexo
