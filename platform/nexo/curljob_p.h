// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_CURLJOB_P_H
#define NEXO_CURLJOB_P_H

#include <Nexo/nexo.h>
#include <Vorak/destructionguard.h>

#include "curlpool_p.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>
#include <QtCore/QVarLengthArray>
#include <QtCore/QVector>

#include <curl/curl.h>

namespace Nexo {

class CurlMulti;
class CurlCookieSessions;

// An HTTP POST over one libcurl easy handle, run by its thread's CurlMulti.
class CurlJob : public Job
{
public:
    CurlJob(const QUrl &url, const QByteArray &body);
    ~CurlJob() override;

    qint64 announcedSize() const override;

protected:
    bool doKill() override;
    void timerEvent(QTimerEvent *event) override;

public:
    qint64 expectedSize() const override;

private:
    friend class CurlMulti;
    friend class CurlPool;

    bool start(CurlMulti *multi);
    bool checkUrl(); // false once it has failed for its URL
    bool begin(); // takes a handle and attaches it; the job holds a slot of its host
    bool readMetaData(CurlPool &pool);
    bool parseMetaData();
    bool readRequestOptions(); // headers, compression and cookies, present only when asked for
    void applyRequestOptions(); // the cookie session, on the easy handle
    bool encodingAskedFor(const QByteArray &encoding) const;
    void dropCookieShare(); // the handle names the session's share no more
    bool configure();
    void abortWith(int error, const QString &text); // from a libcurl callback: ends the transfer
    void endOfHeaders();
    void applyUrl();
    void forgetParsedUrl();
    void transferDone(CURLcode code);
    bool followRedirect(long status);
    void deliver();
    void detach();
    bool fail(int error, const QString &text); // reports the failure; false, for start()
    QString displayUrl() const;
    QString deadlineText() const;
    QString statusText(long status) const;
    QString curlDetail(CURLcode code) const;
    bool requestSent() const;
    void setOutcome(int error, const QString &text);

    static size_t writeCallback(char *ptr, size_t size, size_t count, void *userdata);
    static size_t headerCallback(char *ptr, size_t size, size_t count, void *userdata);
    static int progressCallback(void *clientp, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);

    QUrl m_url; // the current target, with its user info; never shown as is
    const QByteArray m_body;
    CurlMulti *m_home = nullptr;  // the multi handle of the job's thread, until it starts
    CurlMulti *m_multi = nullptr; // set while the multi handle knows the job
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr; // the multi's shared list unless m_ownsHeaders
    bool m_ownsHeaders = false;
    // Body pieces not yet handed to data(), each as libcurl gave it: the bytes are copied
    // once, into the piece that goes out. A call's answer mostly comes in one or two.
    QVarLengthArray<QByteArray, 2> m_pending;
    qint64 m_pendingBytes = 0; // in m_pending
    bool m_paused = false; // reading stopped until the pending pieces have gone out
    QByteArray m_reason;  // reason phrase of the latest status line
    QByteArray m_errorBody; // body of an error status, up to MaxErrorBodySize
    bool m_errorBodyCut = false; // it was longer
    QByteArray m_encoding;  // Content-Encoding of the latest response
    qint64 m_announced = -1; // Content-Length of the latest response
    qint64 m_announcedBody = -1; // the same once its header has ended, for a body data() hands on
    bool m_headersDone = false; // the latest response's header block has ended
    qint64 m_received = 0;  // body bytes of the answer so far
    CurlJobSettings m_meta; // from the metadata, read before the job waits or starts
    CurlHandleState m_handleState; // what the easy handle was given, by this job or before
    CURLSH *m_cookieShare = nullptr; // while the easy handle names it
    CurlCookieSessions *m_cookieSessions = nullptr; // where m_cookieShare goes back to
    QElapsedTimer m_age; // since http_post: the deadline counts from there
    QBasicTimer m_deadline;
    qint64 m_lastMoved = 0; // CurlMulti::now() at the last byte sent or received
    curl_off_t m_lastUp = 0;
    curl_off_t m_lastDown = 0;
    QByteArray m_hostKey; // scheme://host:port, the pool the job waits in
    int m_abortError = 0; // set by a callback that ended the transfer
    QString m_abortText;
    int m_outcomeError = 0;
    QString m_outcomeText;
    int m_hops = 0;
    QString m_caFile; // the CA file the easy handle was prepared with
    bool m_credentials = false; // the URL brought user info: its handle is reset after use
    bool m_attached = false; // easy handle added to the multi handle
    bool m_scheduled = false; // waiting in the multi's start queue
    bool m_waiting = false;   // waiting for a free connection to its host
    bool m_holdsSlot = false; // counted among its host's connections
    bool m_queued = false;   // waiting in the multi's delivery queue
    bool m_done = false;     // transfer over; result waits for delivery
    bool m_killed = false;
    char m_errorBuffer[CURL_ERROR_SIZE];
    DestructionGuard::Anchor m_anchor; // for deliver(), whose receivers may delete the job
};

} // namespace Nexo

#endif
