// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_NEXO_H
#define NEXO_NEXO_H

#include <Vorak/vorak.h>

#include <QtCore/QByteArray>
#include <QtCore/QFlags>
#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVarLengthArray>

#include <functional>

#if defined(NEXO_BUILDING)
#  define NEXO_EXPORT Q_DECL_EXPORT
#else
#  define NEXO_EXPORT Q_DECL_IMPORT
#endif

// HTTP transfer jobs over libcurl, driven by the event loop of the thread that makes them.
//
// Each thread that makes jobs gets one libcurl multi handle on first use, so jobs of that
// thread share connections (keep-alive) and the DNS cache; it is torn down when the thread
// ends (for the main thread: with the application object). A job still running then loses
// its transfer and reports nothing. No threads are started here (libcurl's resolver may use
// its own). Jobs must stay in the thread that made them.
//
// Responses are asked for without compression (no Accept-Encoding is sent) unless a job's
// "AcceptEncoding" says otherwise; bodies are passed on as they come, inflated if need be. Bodies of 2xx responses reach the data signal piece by piece;
// the body of an error status (ErrorHttpStatus) reaches it whole just before result(), when
// it is at most MaxErrorBodySize bytes, so that a caller can read what the server said.
//
// Transfers to one host (scheme, host and port) share at most maximumConnectionsPerHost()
// connections; jobs beyond that wait in order of creation for a free one and then reuse it.
// Proxies come from libcurl's usual environment (http_proxy, https_proxy, no_proxy).
namespace Nexo {

enum JobFlag {
    DefaultFlags = 0,
    HideProgressInfo = 1, // no progress reporting; jobs of this library never report any,
                          // so the flag is accepted and changes nothing
};
Q_DECLARE_FLAGS(JobFlags, JobFlag)

// Error codes of transfer jobs (Vorak::error()). All are 100 or more, apart from 0 (success)
// and the client library's own codes -1 and 1.
enum Error {
    ErrorUnsupportedUrl = 100,   // empty or malformed URL, no host, or a scheme other than http and https
    ErrorCouldNotConnect = 101,  // connection refused or host unreachable
    ErrorUnknownHost = 102,      // the host (or proxy) name could not be resolved
    ErrorTimeout = 103,          // no connection within "ConnectTimeout", no byte for as long
                                 // once the request went out, or the "Timeout" deadline passed
    ErrorSsl = 104,              // TLS handshake or certificate verification failed
    ErrorAuthentication = 105,   // 401/407: credentials refused, missing, or no acceptable challenge
    ErrorHttpStatus = 106,       // any other status outside 2xx; the text names code and reason
    ErrorRedirect = 107,         // 301/302/303, too many hops, https to http, or no usable Location
    ErrorConnectionBroken = 108, // the connection broke, or the response was malformed or empty, its
                                 // header too large, or in a content encoding never asked for
    ErrorTooLarge = 109,         // the response is larger than "MaxResponseSize" (announced or
                                 // received), or does not fit in memory
    ErrorInternal = 110,         // anything else the transport reports
    ErrorBadMetaData = 111,      // a metadata value that cannot be applied: a line break in a
                                 // header value, or a number setting that is no positive number
};

// Connections one host gets at once, unless setMaximumConnectionsPerHost() says otherwise.
constexpr int DefaultMaximumConnectionsPerHost = 16;
// The largest response body a job accepts unless "MaxResponseSize" says otherwise.
constexpr qint64 DefaultMaximumResponseSize = 256 * 1024 * 1024;
// The body of an error status is kept up to this size (see above).
constexpr int MaxErrorBodySize = 64 * 1024;

// A transfer job. Metadata keys understood by HTTP POST jobs (keys are case-sensitive; a later
// value for a key replaces the earlier one; other keys are kept and otherwise ignored):
//  "content-type"      the whole header line, e.g. "Content-Type: text/xml; charset=utf-8"
//                      (a bare media type is accepted too)
//  "UserAgent"         the User-Agent header
//  "ConnectTimeout"    seconds: the connection must be made within that time, and the transfer
//                      fails once no byte has moved for that long after the request began to
//                      go out (ErrorTimeout). Time spent waiting for a free connection does
//                      not count: the clock starts when the job's transfer starts connecting.
//  "Timeout"           milliseconds: a deadline for the whole job, counted from http_post,
//                      time waiting for a connection included (ErrorTimeout). Absent: none.
//  "MaxResponseSize"   bytes: a larger response body, by its Content-Length or by the bytes
//                      received, ends the job at once (ErrorTooLarge). Absent:
//                      DefaultMaximumResponseSize.
//  "MaxConnectionsPerHost" connections to the job's host that this job may wait for; absent:
//                      the making thread's maximumConnectionsPerHost()
//  "WWW-Authenticate:" "Digest": the URL's credentials answer only a Digest challenge, never
//                      Basic; without it either scheme is answered
//  "Header:NAME"       a request header NAME with this value, sent as given; an empty value
//                      sends nothing. A later NAME in another letter case replaces an earlier
//                      one. The headers the job sets itself (isReservedHeader) are never sent
//                      this way. A name that is no header token, or a CR, LF or NUL in name or
//                      value, fails the job (ErrorBadMetaData).
//  "AcceptEncoding"    "gzip, deflate" (or a part of it): sent as Accept-Encoding, and a body in
//                      one of those encodings is inflated; "MaxResponseSize" counts the
//                      inflated bytes, so a small body that inflates past it ends the job.
//  "CookieSession"     a number from openCookieSession(): cookies the server sets are kept in
//                      that session and sent back on its later jobs
// Credentials come from the URL's user info; they are never sent in the URL itself and never
// appear in a message. Redirects 307 and 308 are followed with the same method and body, at
// most 5 hops and never from https to http; credentials go along only to the same origin.
class NEXO_EXPORT Job : public Vorak
{
    Q_OBJECT

public:
    ~Job() override;

    // A later value for the same key replaces the earlier one. Has effect before the job starts.
    virtual void addMetaData(const QString &key, const QString &value);
    QString queryMetaData(const QString &key) const;
    // The size of the body data() hands on, as the response announced it, once its header
    // has arrived; -1 when unknown (no Content-Length, a content encoding, not a 2xx answer).
    // A hint for the receiver's buffer, never a promise: the bytes that come are what counts.
    virtual qint64 announcedSize() const;
    QStringList metaDataKeys() const; // in the order first given
    // All of it, key and value in the order first given: equal lists mean equal settings.
    using MetaData = QVarLengthArray<QPair<QString, QString>, 6>;
    const MetaData &metaData() const;

    // The response body's size as announced, while the body arrives; -1 when unknown or when
    // the body comes in a content encoding (its bytes then differ from what is delivered).
    virtual qint64 expectedSize() const;

    // Told of each piece just before data() is emitted, as setResultReceiver() is told of
    // the result: for the job's maker, without a connection per job. At most one; null
    // removes it, and so does a quiet kill.
    using DataReceiver = void (*)(void *context, Job *job, const QByteArray &piece);
    void setDataReceiver(DataReceiver receiver, void *context);

Q_SIGNALS:
    // The next piece of the response body, in order; all pieces come before result().
    void data(Nexo::Job *job, const QByteArray &data);

protected:
    explicit Job(QObject *parent = nullptr);
    // How a job hands on a piece: the data receiver, then data(). A subclass that emitted
    // data() itself would bypass its maker.
    void emitData(const QByteArray &piece);
    void dropReceivers() override;

private:
    class Private;
    Private *const d;
};

// Makes an HTTP POST job; it starts once control returns to the event loop of the calling
// thread, which must run one. Every failure, a bad URL included, comes through result().
// Returns null only when a factory set with setJobFactory() returns null.
NEXO_EXPORT Job *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags = DefaultFlags);

// Test seam: replaces how http_post makes jobs; an empty function restores the default.
// Meant to be set before jobs are made; it is read under a lock, so a change while other
// threads make jobs is safe but takes effect for each thread's next job only.
using JobFactory = std::function<Job *(const QUrl &, const QByteArray &, JobFlags)>;
NEXO_EXPORT void setJobFactory(const JobFactory &factory);

// Process-wide: a PEM file of CA certificates that HTTPS jobs trust instead of the system
// store; an empty name restores the system store. Verification of peer and host name is
// always on. Applies to jobs that start afterwards.
NEXO_EXPORT void setCaCertificatesFile(const QString &fileName);

// For the calling thread's jobs: how many connections each host gets at once. A value below 1
// restores DefaultMaximumConnectionsPerHost. Applies to jobs that start afterwards.
NEXO_EXPORT void setMaximumConnectionsPerHost(int connections);
NEXO_EXPORT int maximumConnectionsPerHost();

// Headers a job sets itself, which "Header:NAME" cannot replace (any letter case):
// Content-Type, Content-Length, Host and Transfer-Encoding.
NEXO_EXPORT bool isReservedHeader(const QByteArray &name);

// A cookie store for the calling thread's jobs, empty at first; jobs name it with
// "CookieSession". Stores are never shared. Close it, from the same thread, once no job is
// to use it any more: jobs that start later go without cookies.
NEXO_EXPORT quint64 openCookieSession();
NEXO_EXPORT void closeCookieSession(quint64 session);

} // namespace Nexo

Q_DECLARE_OPERATORS_FOR_FLAGS(Nexo::JobFlags)

#endif
