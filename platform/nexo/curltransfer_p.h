#ifndef NEXO_CURLTRANSFER_P_H
#define NEXO_CURLTRANSFER_P_H

#include <Nexo/nexo.h>

#include <QtCore/QBasicTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QVector>

#include <curl/curl.h>

namespace Nexo {

class CurlMulti;

// An HTTP POST over one libcurl easy handle, run by its thread's CurlMulti.
class CurlJob : public Job
{
public:
    CurlJob(const QUrl &url, const QByteArray &body);
    ~CurlJob() override;

protected:
    bool doKill() override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class CurlMulti;

    bool start(CurlMulti *multi);
    bool begin(); // takes a handle and attaches it; the job holds a slot of its host
    bool readMetaData();
    bool configure();
    void abortWith(int error, const QString &text); // from a libcurl callback: ends the transfer
    void endOfHeaders();
    void applyUrl();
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
    QByteArray m_pending; // body bytes not yet handed to data()
    QByteArray m_reason;  // reason phrase of the latest status line
    QByteArray m_errorBody; // body of an error status, up to MaxErrorBodySize
    bool m_errorBodyCut = false; // it was longer
    QByteArray m_encoding;  // Content-Encoding of the latest response
    qint64 m_announced = -1; // Content-Length of the latest response
    bool m_headersDone = false; // the latest response's header block has ended
    qint64 m_received = 0;  // body bytes of the answer so far
    // Settings from the metadata, read before the job waits or starts.
    QString m_contentType;
    QString m_userAgent;
    long m_connectTimeoutMs = 0; // 0: libcurl's default, no idle bound
    qint64 m_maxSize = DefaultMaximumResponseSize;
    int m_deadlineMs = 0; // 0: none
    int m_hostCap = 0;
    QElapsedTimer m_age; // since http_post: the deadline counts from there
    QBasicTimer m_deadline;
    qint64 m_lastMoved = 0; // m_age at the last byte sent or received
    curl_off_t m_lastUp = 0;
    curl_off_t m_lastDown = 0;
    QByteArray m_hostKey; // scheme://host:port, the pool the job waits in
    int m_abortError = 0; // set by a callback that ended the transfer
    QString m_abortText;
    int m_outcomeError = 0;
    QString m_outcomeText;
    int m_hops = 0;
    bool m_digestOnly = false;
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
};

// One libcurl multi handle per thread, driven by that thread's event loop.
// libcurl's callbacks only collect; signals are emitted after libcurl has returned, so a
// receiver may kill jobs, make new ones or run a nested event loop.
class CurlMulti : public QObject
{
public:
    static CurlMulti *current();
    ~CurlMulti() override;

    bool isValid() const { return m_multi != nullptr; }
    void schedule(CurlJob *job);
    void unschedule(CurlJob *job);
    QByteArray encodedUrl(const QUrl &url); // without user info and fragment; for URLs without credentials
    curl_slist *sharedHeaders(const QString &contentType); // null when too many distinct ones
    CURL *takeEasy(QString *caFile); // prepared for *caFile, the CA file in force now
    // A reusable handle keeps the options every job sets alike; any other is reset first.
    void giveEasy(CURL *easy, curl_slist *ownedHeaders, bool reusable, const QString &caFile);
    bool attach(CurlJob *job);
    void detach(CurlJob *job);
    void enqueue(CurlJob *job);
    int hostCap() const { return m_hostCap; }
    void setHostCap(int connections);
    // True when the job may start now (it then holds a slot); otherwise it waits its turn.
    bool admit(CurlJob *job);
    void leaveHost(CurlJob *job); // gives up its slot or its place in the line

private:
    friend class CurlJob; // hands the socket callbacks to its easy handle
    struct Watch;

    CurlMulti();
    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *userp, void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);
    static curl_socket_t openSocketCallback(void *clientp, curlsocktype purpose, curl_sockaddr *address);
    static int closeSocketCallback(void *clientp, curl_socket_t socket);
    void startScheduled();
    void prepareEasy(CURL *easy, const QString &caFile);
    void watch(curl_socket_t socket, int what);
    void dropWatch(curl_socket_t socket);
    void notified(curl_socket_t socket, int mask);
    void act(curl_socket_t socket, int mask);
    void collect();
    void deliver();
    void releaseLater();
    bool beginAdmitted(); // true when a transfer began

    // Transfers to one host: how many hold a connection, and who waits for one.
    struct Host
    {
        int active = 0;
        QVector<CurlJob *> waiting;
    };
    QHash<QByteArray, Host> m_hosts;
    QVector<CurlJob *> m_admitted; // given a slot by a finished transfer, to begin outside libcurl
    int m_hostCap = DefaultMaximumConnectionsPerHost;

    CURLM *m_multi = nullptr;
    QTimer m_timer;      // libcurl's own timeout
    QTimer m_startTimer; // starts scheduled jobs from the event loop
    QVector<CurlJob *> m_scheduled; // jobs made since the last start round
    struct Spare
    {
        CURL *easy;
        QString caFile; // the CA file its options name
    };

    QVector<CurlJob *> m_jobs;   // jobs that hold m_multi
    QVector<CurlJob *> m_ready;  // jobs with data or a result to hand out
    QVector<Spare> m_spare;      // easy handles with the common options, for the next jobs
    QHash<QString, curl_slist *> m_headerLists; // request headers by "content-type" value
    QVector<QPair<CURL *, curl_slist *>> m_orphans; // to remove once libcurl has returned
    QHash<curl_socket_t, Watch *> m_watches;
    QUrl m_lastUrl;
    QByteArray m_lastEncodedUrl;
    long m_maxConnections = 16; // idle connections kept: at least twice the most transfers at once
    bool m_inCurl = false;
    bool m_delivering = false;
    bool m_startingAtOnce = false; // a job made by a receiver is being started from deliver()
    bool m_closing = false;
};

} // namespace Nexo

#endif
