// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_CURLPOOL_P_H
#define NEXO_CURLPOOL_P_H

#include <Nexo/nexo.h>

#include "curlcookies_p.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVector>

#include <curl/curl.h>

#include <memory>

namespace Nexo {

class CurlJob;
class CurlMulti;

// What a job's metadata come to, once checked.
struct CurlJobSettings
{
    quint64 id = 0; // the pool's number for these settings once it keeps them; 0: never kept
    QString contentType;
    QByteArray userAgent; // UTF-8
    long connectTimeoutMs = 0; // 0: libcurl's default, no idle bound
    qint64 maxSize = DefaultMaximumResponseSize;
    int deadlineMs = 0; // 0: none
    int hostCap = 0;
    bool digestOnly = false;
    QVector<QByteArray> extraHeaders; // "Name: value" lines from "Header:NAME"
    QByteArray acceptEncoding; // empty: none asked for
    quint64 cookieSession = 0; // 0: no cookies
};

// A URL parsed once for all the jobs that go to it: libcurl reads it at each transfer's
// start and never writes to it, where a URL given as text is parsed again every time.
using ParsedUrl = std::shared_ptr<CURLU>;

// The options an easy handle holds from the jobs it ran, so that the next job sets only
// what differs. Empty for a handle fresh from prepareEasy.
struct CurlHandleState
{
    quint64 settings = 0; // CurlJobSettings::id of the header-independent options set
    curl_slist *headers = nullptr; // a shared list it names; null: none, or one of a job's own
    QByteArray url; // CURLOPT_URL as set, for a URL without user info
    ParsedUrl parsedUrl; // CURLOPT_CURLU as set; it goes before url
};

// Request headers for a content type, then the given lines. "Expect:" keeps libcurl from
// waiting for a 100 Continue on large bodies. Null when libcurl has no memory for them.
curl_slist *requestHeaders(const QString &contentType, const QVector<QByteArray> &lines = {});

QByteArray hostKey(const QUrl &url); // "scheme://host:port", the connections a URL shares
QByteArray requestUrl(const QUrl &url); // what libcurl is given: without user info and fragment

// A URL in the forms a job hands to libcurl, made once for all the jobs that go to it.
struct CurlUrl
{
    QUrl url;
    QByteArray encoded; // requestUrl(url)
    QByteArray hostKey; // empty: none made yet
    ParsedUrl parsed;   // null when libcurl could not parse it
};

// What the jobs of one thread share besides the multi handle: spare easy handles with
// the common options, request header lists, the last URL in the forms libcurl takes, and
// the slots of each host's connections with the jobs waiting for one.
class CurlPool
{
public:
    explicit CurlPool(CurlMulti *multi);
    ~CurlPool();

    const CurlUrl &prepareUrl(const QUrl &url); // kept for the next job; for URLs without credentials
    // The host key of the URL last given to prepareUrl(), if it is that one; null otherwise.
    QByteArray knownHostKey(const QUrl &url) const;
    // Whether the URL is the one last given to prepareUrl(), which therefore has no credentials.
    bool isLastUrl(const QUrl &url) const;
    curl_slist *sharedHeaders(const QString &contentType); // null when too many distinct ones
    CURL *takeEasy(QString *caFile, CurlHandleState *state); // prepared for *caFile, the CA file in force now
    // A reusable handle keeps the options every job sets alike; any other is reset first.
    void giveEasy(CURL *easy, curl_slist *ownedHeaders, bool reusable, const QString &caFile,
                  const CurlHandleState &state);

    // The jobs of a client mostly bring the same metadata: what the last ones came to is
    // kept, and a job with equal metadata takes it as it is.
    const CurlJobSettings *knownSettings(const Job::MetaData &metaData) const;
    void keepSettings(const Job::MetaData &metaData, CurlJobSettings *settings); // numbers *settings

    int hostCap() const { return m_hostCap; }
    void setHostCap(int connections);
    // True when the job may start now (it then holds a slot); otherwise it waits its turn.
    bool admit(CurlJob *job);
    void leaveHost(CurlJob *job); // gives up its slot or its place in the line
    bool beginAdmitted(); // starts the jobs given a slot; true when a transfer began

    CurlCookieSessions &cookies() { return m_cookies; }

    void close(); // the thread ends: waiting jobs lose their place
    void releaseSpares();

private:
    void prepareEasy(CURL *easy, const QString &caFile);

    struct Spare
    {
        CURL *easy;
        QString caFile; // the CA file its options name
        CurlHandleState state;
    };
    // Transfers to one host: how many hold a connection, and who waits for one.
    struct Host
    {
        int active = 0;
        QVector<CurlJob *> waiting;
    };

    CurlMulti *const m_multi;
    QVector<Spare> m_spare; // easy handles with the common options, for the next jobs
    QHash<QString, curl_slist *> m_headerLists; // request headers by "content-type" value
    Job::MetaData m_knownMetaData;
    CurlJobSettings m_knownSettings;
    quint64 m_lastSettingsId = 0;
    CurlUrl m_lastUrl;
    QHash<QByteArray, Host> m_hosts;
    QVector<CurlJob *> m_admitted; // given a slot by a finished transfer, to begin outside libcurl
    CurlCookieSessions m_cookies;
    int m_hostCap = DefaultMaximumConnectionsPerHost;
    bool m_closing = false;
};

} // namespace Nexo

#endif
