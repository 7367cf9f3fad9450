// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The job: one HTTP POST from its metadata to its result.
#include "curljob_p.h"

#include "curlerrors_p.h"
#include "curlmulti_p.h"
#include "transporttext_p.h"

#include <QtCore/QTimerEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Nexo {

namespace {

constexpr int MaxRedirects = 5;
constexpr int MaxReasonLength = 100;
// Body bytes read but not yet handed on past which the transfer waits for the receiver.
constexpr qint64 MaxPendingBytes = 256 * 1024;

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Error pages that may carry what the server has to say; redirects and authentication
// rounds are libcurl's or the job's business.
bool keepsErrorBody(long status)
{
    return status >= 400 && status != 401 && status != 407;
}

// A positive whole number of at most `limit`, or -1.
qint64 positiveNumber(const QString &text, qint64 limit)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 && value <= limit ? value : -1;
}

bool isHeaderSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether a header line starts with `name` (lower case, with its colon) in any letter case.
bool startsWithField(const char *line, size_t length, const char *name, size_t n)
{
    if (length <= n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (c != name[i])
            return false;
    }
    return true;
}

QString seconds(qint64 msecs)
{
    return QString::number(double(msecs) / 1000.0);
}

} // namespace

// Credentials go to libcurl apart, never in the URL.
QByteArray requestUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
}

// The pool a job's connections come from; QUrl keeps the host in lower case.
QByteArray hostKey(const QUrl &url)
{
    return (url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':')
            + QString::number(url.port(defaultPort(url)))).toUtf8();
}

CurlJob::CurlJob(const QUrl &url, const QByteArray &body)
    : m_url(url)
    , m_body(body)
{
    m_errorBuffer[0] = '\0';
    m_age.start();
    // Never inside http_post: the maker connects to the job first.
    m_home = CurlMulti::current();
    m_home->schedule(this);
}

CurlJob::~CurlJob()
{
    detach();
}

qint64 CurlJob::announcedSize() const
{
    return m_announcedBody;
}

bool CurlJob::doKill()
{
    m_killed = true;
    detach();
    return true;
}

void CurlJob::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_deadline.timerId())
        return Job::timerEvent(event);
    m_deadline.stop();
    if (isFinished() || m_done)
        return; // the outcome is already on its way
    fail(ErrorTimeout, deadlineText());
}

QString CurlJob::deadlineText() const
{
    return transportText("The call to %1 had no outcome within its deadline of %2 s (Timeout)")
        .subs(displayUrl()).subs(seconds(m_meta.deadlineMs)).toString();
}

void CurlJob::detach()
{
    m_deadline.stop();
    if (m_scheduled && m_home)
        m_home->unschedule(this);
    if ((m_waiting || m_holdsSlot) && m_home)
        m_home->pool().leaveHost(this);
    if (m_multi)
        m_multi->detach(this); // removes the easy handle and the queue entry, clears m_multi
    if (m_easy) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headers && m_ownsHeaders)
        curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_ownsHeaders = false;
    dropCookieShare(); // the handle is gone, or goes once libcurl has returned
}

bool CurlJob::fail(int error, const QString &text)
{
    detach();
    setError(error);
    setErrorText(text);
    emitResult();
    return false;
}

QString CurlJob::displayUrl() const
{
    return m_url.toDisplayString(QUrl::RemovePassword);
}

// True when the transfer is under way; false once it has failed (and reported it).
bool CurlJob::start(CurlMulti *multi)
{
    if (isFinished())
        return false;

    // The URL of the job before has passed the checks already.
    const QByteArray knownHost = multi->pool().knownHostKey(m_url);
    if (knownHost.isNull() && !checkUrl())
        return false; // failed with a reason
    if (!multi->isValid())
        return fail(ErrorInternal, transportText("libcurl could not be initialised").toString());
    if (!readMetaData(multi->pool()))
        return false; // failed with a reason
    if (m_meta.deadlineMs > 0) {
        const qint64 left = m_meta.deadlineMs - m_age.elapsed();
        if (left <= 0)
            return fail(ErrorTimeout, deadlineText());
        m_deadline.start(static_cast<int>(left), this);
    }
    m_hostKey = knownHost.isNull() ? hostKey(m_url) : knownHost;
    if (!multi->pool().admit(this))
        return false; // waits for a connection of its host; begin() comes later
    return begin();
}

bool CurlJob::checkUrl()
{
    if (m_url.isEmpty())
        return fail(ErrorUnsupportedUrl, transportText("No URL given").toString());
    if (!m_url.isValid())
        return fail(ErrorUnsupportedUrl, transportText("Malformed URL").toString());
    if (!isWebScheme(m_url.scheme()))
        return fail(ErrorUnsupportedUrl,
                    transportText("Unsupported URL scheme \"%1\" in %2 (only http and https)")
                        .subs(m_url.scheme()).subs(displayUrl()).toString());
    if (m_url.host().isEmpty())
        return fail(ErrorUnsupportedUrl, transportText("No host in URL %1").subs(displayUrl()).toString());
    return true;
}

// The job holds one of its host's slots. True when the transfer is under way.
bool CurlJob::begin()
{
    m_multi = m_home;
    m_easy = m_multi->pool().takeEasy(&m_caFile, &m_handleState);
    if (!m_easy)
        return fail(ErrorInternal, transportText("libcurl could not make a transfer handle").toString());
    if (!configure())
        return false; // failed with a reason
    if (!m_multi->attach(this))
        return fail(ErrorInternal, transportText("libcurl refused the transfer to %1")
            .subs(displayUrl()).toString());
    return true;
}


// Every metadata value is checked before the job waits for a connection, so that a bad
// one fails at once. Metadata equal to those of an earlier job come to the same settings.
bool CurlJob::readMetaData(CurlPool &pool)
{
    if (const CurlJobSettings *known = pool.knownSettings(metaData())) {
        m_meta = *known;
        return true;
    }
    m_meta = CurlJobSettings();
    if (!parseMetaData())
        return false; // failed with a reason
    // A header of the caller's own may carry a secret: it is not kept beyond its job.
    if (m_meta.extraHeaders.isEmpty())
        pool.keepSettings(metaData(), &m_meta);
    return true;
}

bool CurlJob::parseMetaData()
{
    m_meta.contentType = queryMetaData(QStringLiteral("content-type")).trimmed();
    const QString userAgent = queryMetaData(QStringLiteral("UserAgent"));
    if (hasLineBreak(m_meta.contentType) || hasLineBreak(userAgent))
        return fail(ErrorBadMetaData, transportText("A header value for %1 contains a line break")
            .subs(displayUrl()).toString());
    m_meta.userAgent = userAgent.toUtf8();

    const QString timeout = queryMetaData(QStringLiteral("ConnectTimeout")).trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const double seconds = timeout.toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400.0 * 365)
            return fail(ErrorBadMetaData, transportText("ConnectTimeout \"%1\" is not a positive number of seconds")
                .subs(timeout).toString());
        m_meta.connectTimeoutMs = static_cast<long>(std::ceil(seconds * 1000));
    }

    // The number settings are present only when a caller changed them.
    const auto number = [this](const char *key, qint64 limit, const char *refusal, qint64 *value) {
        const QString text = queryMetaData(QLatin1String(key));
        if (text.isNull())
            return true;
        *value = positiveNumber(text, limit);
        if (*value > 0)
            return true;
        return fail(ErrorBadMetaData, transportText(refusal).subs(text).toString());
    };
    qint64 deadline = 0;
    qint64 cap = 0;
    if (!number("Timeout", INT_MAX, NEXO_TEXT("Timeout \"%1\" is not a positive number of milliseconds"), &deadline)
        || !number("MaxResponseSize", std::numeric_limits<qint64>::max(),
                   NEXO_TEXT("MaxResponseSize \"%1\" is not a positive number of bytes"), &m_meta.maxSize)
        || !number("MaxConnectionsPerHost", 1 << 20,
                   NEXO_TEXT("MaxConnectionsPerHost \"%1\" is not a positive number of connections"), &cap))
        return false;
    m_meta.deadlineMs = static_cast<int>(deadline);
    m_meta.hostCap = static_cast<int>(cap);

    m_meta.digestOnly = queryMetaData(QStringLiteral("WWW-Authenticate:")).trimmed().compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0;
    return readRequestOptions();
}

// The handle comes with the options common to all jobs (CurlPool::prepareEasy); these are
// the ones that differ from job to job. Those that point at the job are set every time; the
// others when the handle holds something else (m_handleState), so that nothing of the
// previous job on the same handle carries over.
bool CurlJob::configure()
{
    CURL *e = m_easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void *>(this));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void *>(this));
    curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void *>(this));
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, static_cast<void *>(this));
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_body.constData());

    // Calls mostly send one content type: the list is made once and shared. A job with
    // headers of its own has a list of its own.
    m_headers = m_meta.extraHeaders.isEmpty() ? m_multi->pool().sharedHeaders(m_meta.contentType) : nullptr;
    m_ownsHeaders = !m_headers;
    if (m_ownsHeaders && !(m_headers = requestHeaders(m_meta.contentType, m_meta.extraHeaders))) {
        fail(ErrorInternal, transportText("libcurl could not make the request headers for %1")
            .subs(displayUrl()).toString());
        return false;
    }
    if (m_ownsHeaders || m_headers != m_handleState.headers)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headers);
    m_handleState.headers = m_ownsHeaders ? nullptr : m_headers;
    applyRequestOptions();

    if (m_meta.id == 0 || m_meta.id != m_handleState.settings) {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING,
                         m_meta.acceptEncoding.isEmpty() ? static_cast<const char *>(nullptr)
                                                         : m_meta.acceptEncoding.constData());
        curl_easy_setopt(e, CURLOPT_USERAGENT, m_meta.userAgent.isEmpty() ? static_cast<const char *>(nullptr)
                                                                          : m_meta.userAgent.constData());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, m_meta.connectTimeoutMs);
        // libcurl's own speed check averages over several seconds, the request's bytes
        // included, so a silent peer would be found out seconds late; progressCallback does
        // it to the second. The check stays as a backstop, and it makes libcurl look at an
        // idle transfer once a second, which is when progressCallback runs.
        const long idleSeconds = m_meta.connectTimeoutMs > 0 ? std::max(1L, (m_meta.connectTimeoutMs + 999) / 1000) : 0L;
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, idleSeconds > 0 ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
        m_handleState.settings = m_meta.id;
    }
    m_lastMoved = m_multi->now();
    m_lastUp = m_lastDown = 0;
    applyUrl();
    return true;
}

void CurlJob::abortWith(int error, const QString &text)
{
    if (!m_abortError) {
        m_abortError = error;
        m_abortText = text;
    }
    m_pending.clear(); // nothing more of this answer goes out
    m_pendingBytes = 0;
}

// Hands libcurl the current URL without its user info, and the credentials apart.
void CurlJob::applyUrl()
{
    // The URL of the job before, if this is it, came here without credentials.
    const bool known = m_multi->pool().isLastUrl(m_url);
    const QString user = known ? QString() : m_url.userName(QUrl::FullyDecoded);
    const QString password = known ? QString() : m_url.password(QUrl::FullyDecoded);
    const bool credentials = !user.isEmpty() || !password.isEmpty();
    if (!credentials) {
        const CurlUrl &target = m_multi->pool().prepareUrl(m_url);
        if (target.parsed) {
            if (target.parsed != m_handleState.parsedUrl) {
                curl_easy_setopt(m_easy, CURLOPT_CURLU, target.parsed.get());
                m_handleState.parsedUrl = target.parsed;
            }
        } else if (target.encoded != m_handleState.url || m_handleState.parsedUrl) {
            forgetParsedUrl();
            curl_easy_setopt(m_easy, CURLOPT_URL, target.encoded.constData());
            m_handleState.url = target.encoded;
        }
        // A handle that ran a job with credentials is reset before it is taken again: only
        // an earlier hop of this job can have left any.
        if (m_credentials) {
            curl_easy_setopt(m_easy, CURLOPT_USERNAME, static_cast<char *>(nullptr));
            curl_easy_setopt(m_easy, CURLOPT_PASSWORD, static_cast<char *>(nullptr));
            curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
        }
        return;
    }
    m_credentials = true;
    forgetParsedUrl();
    m_handleState.url.clear(); // never kept for a handle that had credentials
    curl_easy_setopt(m_easy, CURLOPT_URL, requestUrl(m_url).constData());
    curl_easy_setopt(m_easy, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(m_easy, CURLOPT_PASSWORD, password.toUtf8().constData());
    // With more than one scheme libcurl first asks the server which one it wants.
    const unsigned long schemes = m_meta.digestOnly ? CURLAUTH_DIGEST : (CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, schemes);
}

// A parsed URL goes before the text one: the handle names none any more.
void CurlJob::forgetParsedUrl()
{
    if (m_handleState.parsedUrl) {
        curl_easy_setopt(m_easy, CURLOPT_CURLU, static_cast<CURLU *>(nullptr));
        m_handleState.parsedUrl.reset();
    }
}

size_t CurlJob::writeCallback(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *job = static_cast<CurlJob *>(userdata);
    const size_t length = size * count;
    if (job->m_killed || job->m_abortError)
        return 0; // aborts the transfer
    long status = 0;
    curl_easy_getinfo(job->m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300 && length > 0) {
        // One pass of the event loop can read megabytes: held here until they have gone
        // out, they would lie beside what the receiver makes of the pieces before them.
        // libcurl hands the same bytes again once the job goes on (deliver()).
        if (job->m_pendingBytes >= MaxPendingBytes) {
            job->m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        job->m_received += static_cast<qint64>(length);
        if (job->m_received > job->m_meta.maxSize) {
            job->abortWith(ErrorTooLarge, transportText("The response from %1 is larger than the %2 bytes allowed (MaxResponseSize)")
                .subs(job->displayUrl()).subs(QString::number(job->m_meta.maxSize)).toString());
            return 0;
        }
        // No exception may cross libcurl; running out of memory is this call's failure.
        try {
            job->m_pending.append(QByteArray(ptr, static_cast<int>(length)));
            job->m_pendingBytes += static_cast<qint64>(length);
        } catch (const std::bad_alloc &) {
            job->abortWith(ErrorTooLarge, transportText("The response from %1 does not fit in memory (%2 bytes received)")
                .subs(job->displayUrl()).subs(QString::number(job->m_received)).toString());
            return 0;
        }
        job->m_multi->enqueue(job);
    } else if (keepsErrorBody(status) && !job->m_errorBodyCut && length > 0) {
        // An error page is the answer only if it is a whole, small document.
        if (job->m_errorBody.size() + static_cast<qint64>(length) > MaxErrorBodySize) {
            job->m_errorBodyCut = true;
            job->m_errorBody = QByteArray();
        } else {
            job->m_errorBody.append(ptr, static_cast<int>(length));
        }
    }
    return length;
}

int CurlJob::progressCallback(void *clientp, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *job = static_cast<CurlJob *>(clientp);
    if (!job || !job->m_multi)
        return 0;
    if (job->m_killed || job->m_abortError)
        return 1;
    if (uploaded != job->m_lastUp || downloaded != job->m_lastDown) {
        job->m_lastUp = uploaded;
        job->m_lastDown = downloaded;
        job->m_lastMoved = job->m_multi->now();
        return 0;
    }
    // Until the request goes out the connect timeout is the one that counts.
    if (job->m_meta.connectTimeoutMs > 0 && uploaded > 0 && job->m_multi->now() - job->m_lastMoved >= job->m_meta.connectTimeoutMs) {
        job->abortWith(ErrorTimeout, transportText("Timed out on %1: no data for %2 s (ConnectTimeout)")
            .subs(job->displayUrl()).subs(seconds(job->m_meta.connectTimeoutMs)).toString());
        return 1;
    }
    return 0;
}

// The blank line after a response's header fields.
void CurlJob::endOfHeaders()
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return; // 100 Continue and the like: the real response follows
    m_headersDone = true;
    const bool encoded = !m_encoding.isEmpty() && m_encoding != "identity";
    // What data() hands on: the body as it came, of a 2xx answer.
    m_announcedBody = status >= 200 && status < 300 && !encoded ? m_announced : -1;
    if (status >= 200 && status < 300) {
        // Without Accept-Encoding such a body could only be handed on undecoded; libcurl
        // inflates only what was asked for.
        if (encoded && !encodingAskedFor(m_encoding))
            abortWith(ErrorConnectionBroken, transportText("The response from %1 is in the content encoding \"%2\", which was not asked for")
                .subs(displayUrl()).subs(QString::fromLatin1(m_encoding)).toString());
        else if (m_announced > m_meta.maxSize)
            abortWith(ErrorTooLarge, transportText("The response from %1 announces %2 bytes, more than the %3 bytes allowed (MaxResponseSize)")
                .subs(displayUrl()).subs(QString::number(m_announced)).subs(QString::number(m_meta.maxSize)).toString());
    } else if (encoded || m_announced > MaxErrorBodySize) {
        m_errorBodyCut = true; // not readable, or not small
    }
}

size_t CurlJob::headerCallback(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *job = static_cast<CurlJob *>(userdata);
    const size_t length = size * count;
    if (job->m_abortError)
        return 0;
    const auto fieldValue = [ptr, length](const char *name) {
        const size_t n = qstrlen(name);
        if (!startsWithField(ptr, length, name, n))
            return QByteArray();
        return QByteArray(ptr + n, static_cast<int>(std::min<size_t>(length - n, MaxReasonLength))).trimmed();
    };
    if (length <= 2 && (ptr[0] == '\r' || ptr[0] == '\n')) {
        job->endOfHeaders();
        return job->m_abortError ? 0 : length;
    }
    // "content-" is read once, and the letter after it tells the two fields apart; no other
    // line that starts with it is of interest.
    if (length > 17 && (ptr[0] == 'c' || ptr[0] == 'C') && startsWithField(ptr, length, "content-", 8)) {
        const char kind = ptr[8] >= 'A' && ptr[8] <= 'Z' ? char(ptr[8] - 'A' + 'a') : ptr[8];
        if (kind == 'e') {
            const QByteArray encoding = fieldValue("content-encoding:");
            if (!encoding.isNull())
                job->m_encoding = encoding.toLower();
            return length;
        }
        if (kind != 'l')
            return length;
        constexpr size_t lengthField = sizeof("content-length:") - 1;
        if (startsWithField(ptr, length, "content-length:", lengthField) && length - lengthField <= MaxReasonLength) {
            // The usual form, digits between white space, is read in place.
            const char *digits = ptr + lengthField;
            const char *end = ptr + length;
            while (digits < end && isHeaderSpace(*digits))
                ++digits;
            while (end > digits && isHeaderSpace(end[-1]))
                --end;
            qint64 value = 0;
            const char *p = digits;
            for (; p < end && p - digits < 18 && *p >= '0' && *p <= '9'; ++p)
                value = value * 10 + (*p - '0');
            if (p == end && p > digits) {
                job->m_announced = value;
                return length;
            }
        }
        const QByteArray announced = fieldValue("content-length:");
        if (!announced.isNull()) {
            bool ok = false;
            const qint64 value = announced.toLongLong(&ok);
            job->m_announced = ok ? value : -1;
            return length;
        }
    }
    if (length > 5 && ptr[0] == 'H' && qstrncmp(ptr, "HTTP/", 5) == 0) {
        job->m_encoding.clear();
        job->m_announced = -1;
        job->m_announcedBody = -1;
        job->m_headersDone = false;
        job->m_errorBody = QByteArray();
        job->m_errorBodyCut = false;
        // "HTTP/1.1 404 Not Found": a new response starts (after 100, 401 rounds, ...).
        // The reason phrase is what follows the second space, without surrounding white space.
        const char *end = ptr + length;
        while (end > ptr && isHeaderSpace(end[-1]))
            --end;
        const char *first = static_cast<const char *>(memchr(ptr, ' ', static_cast<size_t>(end - ptr)));
        const char *second = first ? static_cast<const char *>(memchr(first + 1, ' ', static_cast<size_t>(end - first - 1)))
                                   : nullptr;
        // Only a status other than 2xx is ever shown with its reason.
        if (!second || first[1] == '2') {
            job->m_reason.clear();
        } else {
            const char *reason = second + 1;
            while (reason < end && isHeaderSpace(*reason))
                ++reason;
            job->m_reason = QByteArray(reason, static_cast<int>(std::min<ptrdiff_t>(end - reason, MaxReasonLength)));
        }
    }
    return length;
}

QString CurlJob::statusText(long status) const
{
    QByteArray reason = m_reason;
    if (reason.isEmpty())
        reason = standardReason(status);
    QString text = QString::number(status);
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromUtf8(reason);
    return text;
}

bool CurlJob::requestSent() const
{
    long bytes = 0;
    curl_easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &bytes);
    return bytes > 0;
}

QString CurlJob::curlDetail(CURLcode code) const
{
    const QByteArray detail = m_errorBuffer[0] ? QByteArray(m_errorBuffer).trimmed() : QByteArray(curl_easy_strerror(code));
    return QString::fromUtf8(detail);
}

void CurlJob::setOutcome(int error, const QString &text)
{
    m_outcomeError = error;
    m_outcomeText = text;
}

// The easy handle has just been taken off the multi handle.
void CurlJob::transferDone(CURLcode code)
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);

    if (m_abortError) {
        setOutcome(m_abortError, m_abortText);
    } else if (code == CURLE_OUT_OF_MEMORY && !m_headersDone && requestSent()) {
        // libcurl refuses a header line longer than it buffers as out of memory.
        setOutcome(ErrorConnectionBroken, transportText("The response header from %1 is too large")
            .subs(displayUrl()).toString());
    } else if (code != CURLE_OK) {
        int error = ErrorInternal;
        QString text;
        describeCurlFailure(code, displayUrl(), curlDetail(code), &error, &text);
        setOutcome(error, text);
    } else if (status >= 200 && status < 300) {
        setOutcome(NoError, QString());
    } else if (status == 307 || status == 308) {
        if (followRedirect(status))
            return; // running again
    } else if (status == 301 || status == 302 || status == 303) {
        char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        const QString target = location ? QUrl::fromEncoded(location).toDisplayString(QUrl::RemovePassword)
                                        : transportText("(no location given)").toString();
        setOutcome(ErrorRedirect,
                   transportText("Server returned HTTP status %1 for %2, redirecting to %3; not followed, "
                                 "since it would turn the POST into a GET")
                       .subs(statusText(status)).subs(displayUrl()).subs(target).toString());
    } else if (status == 401 || status == 407) {
        const bool proxy = status == 407;
        const bool hasCredentials = !m_url.userName().isEmpty() || !m_url.password().isEmpty();
        long offered = 0;
        curl_easy_getinfo(m_easy, proxy ? CURLINFO_PROXYAUTH_AVAIL : CURLINFO_HTTPAUTH_AVAIL, &offered);
        QString why;
        if (!proxy && !hasCredentials)
            why = transportText("no credentials given").toString();
        else if (!proxy && m_meta.digestOnly && !(offered & CURLAUTH_DIGEST))
            why = transportText("the server offers no Digest authentication, and credentials are sent with Digest only").toString();
        else
            why = transportText("credentials refused").toString();
        setOutcome(ErrorAuthentication, transportText("Authentication failed for %1 (HTTP status %2): %3")
            .subs(displayUrl()).subs(statusText(status)).subs(why).toString());
    } else if (status == 0) {
        setOutcome(ErrorConnectionBroken, transportText("No HTTP response from %1")
            .subs(displayUrl()).toString());
    } else {
        setOutcome(ErrorHttpStatus, transportText("Server returned HTTP status %1 for %2")
            .subs(statusText(status)).subs(displayUrl()).toString());
        // Handed on whole before the result: some servers send their faults this way.
        if (keepsErrorBody(status) && !m_errorBodyCut)
            m_pending.append(m_errorBody);
    }
    m_errorBody = QByteArray();

    m_done = true;
    dropCookieShare();
    // After credentials, a redirect or a failure the handle starts afresh next time.
    m_multi->pool().giveEasy(m_easy, m_ownsHeaders ? m_headers : nullptr,
                      m_outcomeError == NoError && !m_credentials && m_hops == 0, m_caFile, m_handleState);
    m_easy = nullptr;
    m_headers = nullptr;
    m_ownsHeaders = false;
    m_multi->enqueue(this);
    // Its connection is free for the next job to the host.
    m_multi->pool().leaveHost(this);
}

// 307/308: the same POST again at the new location. Returns false with the outcome set
// when the redirect is refused.
bool CurlJob::followRedirect(long status)
{
    char *location = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) {
        setOutcome(ErrorRedirect, transportText("Server returned HTTP status %1 for %2 without a location")
            .subs(statusText(status)).subs(displayUrl()).toString());
        return false;
    }
    QUrl target = QUrl::fromEncoded(location);
    const QString shown = target.toDisplayString(QUrl::RemovePassword);
    if (m_hops >= MaxRedirects) {
        setOutcome(ErrorRedirect, transportText("Too many redirects (more than %1) from %2, the last to %3")
            .subs(QString::number(MaxRedirects)).subs(displayUrl()).subs(shown).toString());
        return false;
    }
    if (!target.isValid() || !isWebScheme(target.scheme()) || target.host().isEmpty()) {
        setOutcome(ErrorRedirect, transportText("Server redirected %1 to an unusable location %2")
            .subs(displayUrl()).subs(shown).toString());
        return false;
    }
    if (m_url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        setOutcome(ErrorRedirect, transportText("Refused a redirect from https to http: %1 to %2")
            .subs(displayUrl()).subs(shown).toString());
        return false;
    }
    // Credentials travel only to the same origin, unless the location brings its own.
    if (target.userInfo().isEmpty() && sameOrigin(m_url, target))
        target.setUserInfo(m_url.userInfo(QUrl::FullyEncoded), QUrl::StrictMode);
    // So do the caller's own headers, which may carry a token.
    if (!m_meta.extraHeaders.isEmpty() && !sameOrigin(m_url, target)) {
        m_meta.extraHeaders.clear();
        curl_slist *headers = requestHeaders(m_meta.contentType);
        if (!headers) {
            setOutcome(ErrorInternal, transportText("libcurl could not make the request headers for %1").subs(shown).toString());
            return false;
        }
        if (m_ownsHeaders)
            curl_slist_free_all(m_headers);
        m_headers = headers;
        m_ownsHeaders = true;
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    }
    ++m_hops;
    m_url = target;
    m_reason.clear();
    m_errorBuffer[0] = '\0';
    applyUrl();
    if (!m_multi->attach(this)) {
        setOutcome(ErrorInternal, transportText("libcurl refused the transfer to %1")
            .subs(displayUrl()).toString());
        return false;
    }
    return true;
}

// Called by the multi handle outside libcurl: the pieces that came, then the result.
void CurlJob::deliver()
{
    const DestructionGuard alive(m_anchor);
    // By index: a receiver's nested event loop may add pieces, or drop them all (abortWith).
    for (int i = 0; i < m_pending.size() && !isFinished(); ++i) {
        const QByteArray piece = std::move(m_pending[i]);
        emitData(piece);
        if (alive.isGone())
            return;
    }
    m_pending.clear();
    m_pendingBytes = 0;
    if (m_paused && m_easy && m_attached && !isFinished()) {
        // libcurl may hand over what it held at once, from inside this call: the multi
        // handle's delivery round then takes this job again.
        m_paused = false;
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    if (m_done && !isFinished()) {
        detach();
        setError(m_outcomeError);
        setErrorText(m_outcomeText);
        emitResult();
    }
}

} // namespace Nexo
