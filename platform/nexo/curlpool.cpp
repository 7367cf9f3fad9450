// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Easy handles, request headers and connections: what jobs of one thread share.
#include "curlpool_p.h"

#include "curljob_p.h"
#include "curlmulti_p.h"

#include <QtCore/QFile>

#include <utility>

namespace Nexo {

QString caCertificatesFile(); // nexo.cpp

namespace {

constexpr int MaxSpareHandles = 64; // idle easy handles kept, at most as many as were busy at once
constexpr int MaxSharedHeaderLists = 16; // distinct content types whose header list is kept

// Copies of one URL share their data, and shared data is never written to: the usual case
// costs no comparison of every component.
bool sameUrl(const QUrl &a, const QUrl &b)
{
    return const_cast<QUrl &>(a).data_ptr() == const_cast<QUrl &>(b).data_ptr() || a == b;
}

// As libcurl parses a URL given as text.
ParsedUrl parse(const QByteArray &encodedUrl)
{
    ParsedUrl parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, encodedUrl.constData(),
                                CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return ParsedUrl();
    return parsed;
}

} // namespace

curl_slist *requestHeaders(const QString &contentType, const QVector<QByteArray> &lines)
{
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    const auto append = [&headers](const QByteArray &line) {
        curl_slist *more = headers ? curl_slist_append(headers, line.constData()) : nullptr;
        if (!more && headers) {
            curl_slist_free_all(headers);
            headers = nullptr;
        }
        headers = more;
    };
    if (!contentType.isEmpty()) {
        QString line = contentType;
        if (!line.startsWith(QLatin1String("content-type:"), Qt::CaseInsensitive))
            line = QLatin1String("Content-Type: ") + line;
        append(line.toUtf8());
    }
    for (const QByteArray &line : lines)
        append(line);
    return headers;
}

CurlPool::CurlPool(CurlMulti *multi)
    : m_multi(multi)
{
}

CurlPool::~CurlPool()
{
    for (curl_slist *headers : qAsConst(m_headerLists))
        curl_slist_free_all(headers); // no handle is left that names them
}

void CurlPool::close()
{
    m_closing = true;
    // Jobs waiting for a connection lose their place, as running ones lose their transfer.
    for (const Host &host : qAsConst(m_hosts)) {
        for (CurlJob *job : host.waiting) {
            job->m_waiting = false;
            job->m_home = nullptr;
        }
    }
    m_hosts.clear();
    for (CurlJob *job : qAsConst(m_admitted))
        job->m_holdsSlot = false;
    m_admitted.clear();
}

void CurlPool::releaseSpares()
{
    for (const Spare &spare : qAsConst(m_spare))
        curl_easy_cleanup(spare.easy);
    m_spare.clear();
}

void CurlPool::setHostCap(int connections)
{
    m_hostCap = connections > 0 ? connections : DefaultMaximumConnectionsPerHost;
}

bool CurlPool::admit(CurlJob *job)
{
    Host &host = m_hosts[job->m_hostKey];
    const int cap = job->m_meta.hostCap > 0 ? job->m_meta.hostCap : m_hostCap;
    // In order of creation: nobody passes a job that already waits.
    if (host.waiting.isEmpty() && host.active < cap) {
        ++host.active;
        job->m_holdsSlot = true;
        return true;
    }
    host.waiting.append(job);
    job->m_waiting = true;
    return false;
}

void CurlPool::leaveHost(CurlJob *job)
{
    const bool waited = job->m_waiting;
    const bool held = job->m_holdsSlot;
    job->m_waiting = false;
    job->m_holdsSlot = false;
    if (m_closing)
        return;
    const auto it = m_hosts.find(job->m_hostKey);
    if (it == m_hosts.end())
        return;
    Host &host = it.value();
    if (waited)
        host.waiting.removeOne(job);
    if (held) {
        --host.active;
        m_admitted.removeOne(job);
    }
    while (!host.waiting.isEmpty()) {
        CurlJob *next = host.waiting.first();
        if (host.active >= (next->m_meta.hostCap > 0 ? next->m_meta.hostCap : m_hostCap))
            break;
        host.waiting.removeFirst();
        next->m_waiting = false;
        next->m_holdsSlot = true;
        ++host.active;
        // Not from here: this may run inside another job's ending. All that come free in
        // one pass of the event loop begin together, in one libcurl round.
        m_admitted.append(next);
    }
    if (host.active == 0 && host.waiting.isEmpty())
        m_hosts.erase(it);
    if (!m_admitted.isEmpty())
        m_multi->startSoon();
}

// Jobs that got a free connection start their transfers; each may fail and report it.
bool CurlPool::beginAdmitted()
{
    if (m_admitted.isEmpty())
        return false;
    // Taken one at a time: a job deleted by the receiver of an earlier one's failure has
    // left the list (leaveHost()). No more than were there at the start: the round ends.
    bool begun = false;
    for (int round = m_admitted.size(); round > 0 && !m_admitted.isEmpty(); --round) {
        CurlJob *const job = m_admitted.takeFirst();
        if (job->m_holdsSlot && !job->isFinished())
            begun = job->begin() || begun;
    }
    return begun;
}

// Calls mostly go to one URL after another: its encoded form is kept for the next job.
// Only URLs without user info come here, so no credentials are kept beyond a job.
const CurlUrl &CurlPool::prepareUrl(const QUrl &url)
{
    if (!sameUrl(url, m_lastUrl.url)) {
        m_lastUrl.url = url;
        m_lastUrl.encoded = requestUrl(url);
        m_lastUrl.hostKey = hostKey(url);
        m_lastUrl.parsed = parse(m_lastUrl.encoded);
    }
    return m_lastUrl;
}

QByteArray CurlPool::knownHostKey(const QUrl &url) const
{
    return isLastUrl(url) ? m_lastUrl.hostKey : QByteArray();
}

bool CurlPool::isLastUrl(const QUrl &url) const
{
    return !m_lastUrl.hostKey.isEmpty() && sameUrl(url, m_lastUrl.url);
}

curl_slist *CurlPool::sharedHeaders(const QString &contentType)
{
    curl_slist *&headers = m_headerLists[contentType];
    if (!headers) {
        if (m_headerLists.size() > MaxSharedHeaderLists) {
            m_headerLists.remove(contentType);
            return nullptr; // the job makes a list of its own
        }
        headers = requestHeaders(contentType);
        if (!headers) {
            m_headerLists.remove(contentType);
            return nullptr;
        }
    }
    return headers;
}

// The options that are the same for every job of this thread.
void CurlPool::prepareEasy(CURL *e, const QString &caFile)
{
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are handled here: libcurl would turn a POST into a GET on 301/302/303.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // One segment per small request rather than waiting for the peer's delayed ACK.
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
        curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlJob::writeCallback);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlJob::headerCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlJob::progressCallback);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Connections outlive jobs; the multi handle learns when their sockets come and go.
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::openSocketCallback);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, static_cast<void *>(m_multi));
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::closeSocketCallback);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, static_cast<void *>(m_multi));
}

// A job's keys and values are mostly the very texts of the job before (literals, the
// client's shared pairs): the same characters are not compared again.
static bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// A null value is no value, where an empty one may be refused: equal means both alike.
static bool sameMetaData(const Job::MetaData &a, const Job::MetaData &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QPair<QString, QString> &x = a.at(i);
        const QPair<QString, QString> &y = b.at(i);
        if (!sameText(x.first, y.first) || !sameText(x.second, y.second) || x.second.isNull() != y.second.isNull())
            return false;
    }
    return true;
}

const CurlJobSettings *CurlPool::knownSettings(const Job::MetaData &metaData) const
{
    return m_knownSettings.id != 0 && sameMetaData(metaData, m_knownMetaData) ? &m_knownSettings : nullptr;
}

void CurlPool::keepSettings(const Job::MetaData &metaData, CurlJobSettings *settings)
{
    settings->id = ++m_lastSettingsId;
    m_knownMetaData = metaData;
    m_knownSettings = *settings;
}

CURL *CurlPool::takeEasy(QString *caFile, CurlHandleState *state)
{
    *caFile = caCertificatesFile();
    *state = CurlHandleState();
    if (!m_spare.isEmpty()) {
        Spare spare = m_spare.takeLast();
        if (spare.caFile != *caFile) {
            // The CA file changed since: start from libcurl's defaults.
            curl_easy_reset(spare.easy);
            prepareEasy(spare.easy, *caFile);
        } else {
            *state = std::move(spare.state);
        }
        return spare.easy;
    }
    CURL *easy = curl_easy_init();
    if (easy)
        prepareEasy(easy, *caFile);
    return easy;
}

void CurlPool::giveEasy(CURL *easy, curl_slist *ownedHeaders, bool reusable, const QString &caFile,
                        const CurlHandleState &state)
{
    if (ownedHeaders)
        curl_slist_free_all(ownedHeaders);
    if (!easy)
        return;
    if (m_spare.size() >= MaxSpareHandles) {
        curl_easy_cleanup(easy);
    } else if (reusable) {
        // Nothing points at the finished job any more.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
        m_spare.append(Spare{easy, caFile, state});
    } else {
        // Nothing of that job (credentials, authentication state) reaches the next one.
        curl_easy_reset(easy);
        const QString current = caCertificatesFile();
        prepareEasy(easy, current);
        m_spare.append(Spare{easy, current, CurlHandleState()});
    }
}

} // namespace Nexo
