#include "curltransfer_p.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThreadStorage>
#include <QtCore/QTimerEvent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <mutex>
#include <limits>
#include <new>

#ifdef Q_OS_WIN
#  include <winsock2.h>
#else
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace Nexo {

QString caCertificatesFile(); // nexo.cpp

namespace {

constexpr int MaxRedirects = 5;
constexpr int MaxSpareHandles = 64; // idle easy handles kept, at most as many as were busy at once
constexpr int MaxReasonLength = 100;
constexpr int MaxSharedHeaderLists = 16; // distinct content types whose header list is kept

QByteArray standardReason(long status)
{
    switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return QByteArray();
    }
}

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

// The pool a job's connections come from; QUrl keeps the host in lower case.
QByteArray hostKey(const QUrl &url)
{
    return (url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':')
            + QString::number(url.port(defaultPort(url)))).toUtf8();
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

QString seconds(qint64 msecs)
{
    return QString::number(double(msecs) / 1000.0);
}

} // namespace

// ---------------------------------------------------------------------------------------
// CurlJob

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
    return QStringLiteral("The call to %1 had no outcome within its deadline of %2 s (Timeout)")
        .arg(displayUrl(), seconds(m_deadlineMs));
}

void CurlJob::detach()
{
    m_deadline.stop();
    if (m_scheduled && m_home)
        m_home->unschedule(this);
    if ((m_waiting || m_holdsSlot) && m_home)
        m_home->leaveHost(this);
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

    if (m_url.isEmpty())
        return fail(ErrorUnsupportedUrl, QStringLiteral("No URL given"));
    if (!m_url.isValid())
        return fail(ErrorUnsupportedUrl, QStringLiteral("Malformed URL"));
    if (!isWebScheme(m_url.scheme()))
        return fail(ErrorUnsupportedUrl,
                    QStringLiteral("Unsupported URL scheme \"%1\" in %2 (only http and https)")
                        .arg(m_url.scheme(), displayUrl()));
    if (m_url.host().isEmpty())
        return fail(ErrorUnsupportedUrl, QStringLiteral("No host in URL %1").arg(displayUrl()));

    if (!multi->isValid())
        return fail(ErrorInternal, QStringLiteral("libcurl could not be initialised"));
    if (!readMetaData())
        return false; // failed with a reason
    if (m_deadlineMs > 0) {
        const qint64 left = m_deadlineMs - m_age.elapsed();
        if (left <= 0)
            return fail(ErrorTimeout, deadlineText());
        m_deadline.start(static_cast<int>(left), this);
    }
    m_hostKey = hostKey(m_url);
    if (!multi->admit(this))
        return false; // waits for a connection of its host; begin() comes later
    return begin();
}

// The job holds one of its host's slots. True when the transfer is under way.
bool CurlJob::begin()
{
    m_multi = m_home;
    m_easy = m_multi->takeEasy(&m_caFile);
    if (!m_easy)
        return fail(ErrorInternal, QStringLiteral("libcurl could not make a transfer handle"));
    if (!configure())
        return false; // failed with a reason
    if (!m_multi->attach(this))
        return fail(ErrorInternal, QStringLiteral("libcurl refused the transfer to %1").arg(displayUrl()));
    return true;
}

// Request headers. "Expect:" keeps libcurl from waiting for a 100 Continue on large bodies.
static curl_slist *headerList(const QString &contentType)
{
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    if (headers && !contentType.isEmpty()) {
        QString line = contentType;
        if (!line.startsWith(QLatin1String("content-type:"), Qt::CaseInsensitive))
            line = QLatin1String("Content-Type: ") + line;
        curl_slist *more = curl_slist_append(headers, line.toUtf8().constData());
        if (!more) {
            curl_slist_free_all(headers);
            return nullptr;
        }
        headers = more;
    }
    return headers;
}

// Every metadata value is checked before the job waits for a connection, so that a bad
// one fails at once.
bool CurlJob::readMetaData()
{
    m_contentType = queryMetaData(QStringLiteral("content-type")).trimmed();
    m_userAgent = queryMetaData(QStringLiteral("UserAgent"));
    if (hasLineBreak(m_contentType) || hasLineBreak(m_userAgent))
        return fail(ErrorBadMetaData, QStringLiteral("A header value for %1 contains a line break").arg(displayUrl()));

    const QString timeout = queryMetaData(QStringLiteral("ConnectTimeout")).trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const double seconds = timeout.toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400.0 * 365)
            return fail(ErrorBadMetaData, QStringLiteral("ConnectTimeout \"%1\" is not a positive number of seconds").arg(timeout));
        m_connectTimeoutMs = static_cast<long>(std::ceil(seconds * 1000));
    }

    // The number settings are present only when a caller changed them.
    const auto number = [this](const char *key, qint64 limit, const char *unit, qint64 *value) {
        const QString text = queryMetaData(QLatin1String(key));
        if (text.isNull())
            return true;
        *value = positiveNumber(text, limit);
        if (*value > 0)
            return true;
        return fail(ErrorBadMetaData, QStringLiteral("%1 \"%2\" is not a positive number of %3")
                                          .arg(QLatin1String(key), text, QLatin1String(unit)));
    };
    qint64 deadline = 0;
    qint64 cap = 0;
    if (!number("Timeout", INT_MAX, "milliseconds", &deadline)
        || !number("MaxResponseSize", std::numeric_limits<qint64>::max(), "bytes", &m_maxSize)
        || !number("MaxConnectionsPerHost", 1 << 20, "connections", &cap))
        return false;
    m_deadlineMs = static_cast<int>(deadline);
    m_hostCap = static_cast<int>(cap);

    m_digestOnly = queryMetaData(QStringLiteral("WWW-Authenticate:")).trimmed().compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0;
    return true;
}

// The handle comes with the options common to all jobs (CurlMulti::prepareEasy); these are
// the ones that differ from job to job. Each is set every time, so nothing of the previous
// job on the same handle carries over.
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

    // Calls mostly send one content type: the list is made once and shared.
    m_headers = m_multi->sharedHeaders(m_contentType);
    m_ownsHeaders = !m_headers;
    if (m_ownsHeaders && !(m_headers = headerList(m_contentType))) {
        fail(ErrorInternal, QStringLiteral("libcurl could not make the request headers for %1").arg(displayUrl()));
        return false;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_userAgent.isEmpty() ? static_cast<const char *>(nullptr)
                                                                   : m_userAgent.toUtf8().constData());

    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    // libcurl's own speed check averages over several seconds, the request's bytes
    // included, so a silent peer would be found out seconds late; progressCallback does
    // it to the second. The check stays as a backstop, and it makes libcurl look at an
    // idle transfer once a second, which is when progressCallback runs.
    const long idleSeconds = m_connectTimeoutMs > 0 ? std::max(1L, (m_connectTimeoutMs + 999) / 1000) : 0L;
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, idleSeconds > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    m_lastMoved = m_age.elapsed();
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
    m_pending = QByteArray(); // nothing more of this answer goes out
}

// Hands libcurl the current URL without its user info, and the credentials apart.
void CurlJob::applyUrl()
{
    const QString user = m_url.userName(QUrl::FullyDecoded);
    const QString password = m_url.password(QUrl::FullyDecoded);
    const bool credentials = !user.isEmpty() || !password.isEmpty();
    m_credentials = m_credentials || credentials;
    const QByteArray target = credentials ? m_url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded()
                                          : m_multi->encodedUrl(m_url);
    curl_easy_setopt(m_easy, CURLOPT_URL, target.constData());
    if (!credentials) {
        curl_easy_setopt(m_easy, CURLOPT_USERNAME, static_cast<char *>(nullptr));
        curl_easy_setopt(m_easy, CURLOPT_PASSWORD, static_cast<char *>(nullptr));
        curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
        return;
    }
    curl_easy_setopt(m_easy, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(m_easy, CURLOPT_PASSWORD, password.toUtf8().constData());
    // With more than one scheme libcurl first asks the server which one it wants.
    const unsigned long schemes = m_digestOnly ? CURLAUTH_DIGEST : (CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, schemes);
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
        job->m_received += static_cast<qint64>(length);
        if (job->m_received > job->m_maxSize) {
            job->abortWith(ErrorTooLarge, QStringLiteral("The response from %1 is larger than the %2 bytes allowed (MaxResponseSize)")
                                              .arg(job->displayUrl(), QString::number(job->m_maxSize)));
            return 0;
        }
        // No exception may cross libcurl; running out of memory is this call's failure.
        try {
            job->m_pending.append(ptr, static_cast<int>(length));
        } catch (const std::bad_alloc &) {
            job->abortWith(ErrorTooLarge, QStringLiteral("The response from %1 does not fit in memory (%2 bytes received)")
                                              .arg(job->displayUrl(), QString::number(job->m_received)));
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
    if (!job)
        return 0;
    if (job->m_killed || job->m_abortError)
        return 1;
    if (uploaded != job->m_lastUp || downloaded != job->m_lastDown) {
        job->m_lastUp = uploaded;
        job->m_lastDown = downloaded;
        job->m_lastMoved = job->m_age.elapsed();
        return 0;
    }
    // Until the request goes out the connect timeout is the one that counts.
    if (job->m_connectTimeoutMs > 0 && uploaded > 0 && job->m_age.elapsed() - job->m_lastMoved >= job->m_connectTimeoutMs) {
        job->abortWith(ErrorTimeout, QStringLiteral("Timed out on %1: no data for %2 s (ConnectTimeout)")
                                         .arg(job->displayUrl(), seconds(job->m_connectTimeoutMs)));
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
    if (status >= 200 && status < 300) {
        // No Accept-Encoding is sent, so such a body could only be handed on undecoded.
        if (encoded)
            abortWith(ErrorConnectionBroken, QStringLiteral("The response from %1 is in the content encoding \"%2\", which was not asked for")
                                                 .arg(displayUrl(), QString::fromLatin1(m_encoding)));
        else if (m_announced > m_maxSize)
            abortWith(ErrorTooLarge, QStringLiteral("The response from %1 announces %2 bytes, more than the %3 bytes allowed (MaxResponseSize)")
                                         .arg(displayUrl(), QString::number(m_announced), QString::number(m_maxSize)));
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
        if (length <= n || qstrnicmp(ptr, name, static_cast<uint>(n)) != 0)
            return QByteArray();
        return QByteArray(ptr + n, static_cast<int>(std::min<size_t>(length - n, MaxReasonLength))).trimmed();
    };
    if (length <= 2 && (ptr[0] == '\r' || ptr[0] == '\n')) {
        job->endOfHeaders();
        return job->m_abortError ? 0 : length;
    }
    if (length > 17 && (ptr[0] == 'c' || ptr[0] == 'C')) {
        const QByteArray encoding = fieldValue("content-encoding:");
        if (!encoding.isNull()) {
            job->m_encoding = encoding.toLower();
            return length;
        }
        const QByteArray announced = fieldValue("content-length:");
        if (!announced.isNull()) {
            bool ok = false;
            const qint64 value = announced.toLongLong(&ok);
            job->m_announced = ok ? value : -1;
            return length;
        }
    }
    if (length > 5 && qstrncmp(ptr, "HTTP/", 5) == 0) {
        job->m_encoding.clear();
        job->m_announced = -1;
        job->m_headersDone = false;
        job->m_errorBody = QByteArray();
        job->m_errorBodyCut = false;
        // "HTTP/1.1 404 Not Found": a new response starts (after 100, 401 rounds, ...).
        // The reason phrase is what follows the second space, without surrounding white space.
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const char *end = ptr + length;
        while (end > ptr && space(end[-1]))
            --end;
        const char *first = static_cast<const char *>(memchr(ptr, ' ', static_cast<size_t>(end - ptr)));
        const char *second = first ? static_cast<const char *>(memchr(first + 1, ' ', static_cast<size_t>(end - first - 1)))
                                   : nullptr;
        if (!second) {
            job->m_reason.clear();
        } else {
            const char *reason = second + 1;
            while (reason < end && space(*reason))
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
        setOutcome(ErrorConnectionBroken, QStringLiteral("The response header from %1 is too large").arg(displayUrl()));
    } else if (code != CURLE_OK) {
        const QString url = displayUrl();
        const QString detail = curlDetail(code);
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The scheme was checked before the transfer began, so this is libcurl
            // refusing an answer that is not HTTP (it reports HTTP/0.9 this way).
            setOutcome(ErrorConnectionBroken, QStringLiteral("Malformed response from %1: %2").arg(url, detail));
            break;
        case CURLE_URL_MALFORMAT:
            setOutcome(ErrorUnsupportedUrl, QStringLiteral("Unsupported URL %1: %2").arg(url, detail));
            break;
        case CURLE_COULDNT_CONNECT:
            setOutcome(ErrorCouldNotConnect, QStringLiteral("Could not connect to %1: %2").arg(url, detail));
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            setOutcome(ErrorUnknownHost, QStringLiteral("Unknown host for %1: %2").arg(url, detail));
            break;
        case CURLE_OPERATION_TIMEDOUT:
            setOutcome(ErrorTimeout, QStringLiteral("Timed out on %1: %2").arg(url, detail));
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            setOutcome(ErrorSsl, QStringLiteral("TLS failure with %1: %2").arg(url, detail));
            break;
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR:
            setOutcome(ErrorAuthentication, QStringLiteral("Authentication failed for %1: %2").arg(url, detail));
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
            setOutcome(ErrorConnectionBroken, QStringLiteral("The connection to %1 broke: %2").arg(url, detail));
            break;
        default:
            setOutcome(ErrorInternal, QStringLiteral("Transfer to %1 failed: %2").arg(url, detail));
            break;
        }
    } else if (status >= 200 && status < 300) {
        setOutcome(NoError, QString());
    } else if (status == 307 || status == 308) {
        if (followRedirect(status))
            return; // running again
    } else if (status == 301 || status == 302 || status == 303) {
        char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        const QString target = location ? QUrl::fromEncoded(location).toDisplayString(QUrl::RemovePassword)
                                        : QStringLiteral("(no location given)");
        setOutcome(ErrorRedirect,
                   QStringLiteral("Server returned HTTP status %1 for %2, redirecting to %3; not followed, "
                                  "since it would turn the POST into a GET")
                       .arg(statusText(status), displayUrl(), target));
    } else if (status == 401 || status == 407) {
        const bool proxy = status == 407;
        const bool hasCredentials = !m_url.userName().isEmpty() || !m_url.password().isEmpty();
        long offered = 0;
        curl_easy_getinfo(m_easy, proxy ? CURLINFO_PROXYAUTH_AVAIL : CURLINFO_HTTPAUTH_AVAIL, &offered);
        QString why;
        if (!proxy && !hasCredentials)
            why = QStringLiteral("no credentials given");
        else if (!proxy && m_digestOnly && !(offered & CURLAUTH_DIGEST))
            why = QStringLiteral("the server offers no Digest authentication, and credentials are sent with Digest only");
        else
            why = QStringLiteral("credentials refused");
        setOutcome(ErrorAuthentication, QStringLiteral("Authentication failed for %1 (HTTP status %2): %3")
                                             .arg(displayUrl(), statusText(status), why));
    } else if (status == 0) {
        setOutcome(ErrorConnectionBroken, QStringLiteral("No HTTP response from %1").arg(displayUrl()));
    } else {
        setOutcome(ErrorHttpStatus, QStringLiteral("Server returned HTTP status %1 for %2").arg(statusText(status), displayUrl()));
        // Handed on whole before the result: some servers send their faults this way.
        if (keepsErrorBody(status) && !m_errorBodyCut)
            m_pending = m_errorBody;
    }
    m_errorBody = QByteArray();

    m_done = true;
    // After credentials, a redirect or a failure the handle starts afresh next time.
    m_multi->giveEasy(m_easy, m_ownsHeaders ? m_headers : nullptr,
                      m_outcomeError == NoError && !m_credentials && m_hops == 0, m_caFile);
    m_easy = nullptr;
    m_headers = nullptr;
    m_ownsHeaders = false;
    m_multi->enqueue(this);
    // Its connection is free for the next job to the host.
    m_multi->leaveHost(this);
}

// 307/308: the same POST again at the new location. Returns false with the outcome set
// when the redirect is refused.
bool CurlJob::followRedirect(long status)
{
    char *location = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) {
        setOutcome(ErrorRedirect, QStringLiteral("Server returned HTTP status %1 for %2 without a location")
                                       .arg(statusText(status), displayUrl()));
        return false;
    }
    QUrl target = QUrl::fromEncoded(location);
    const QString shown = target.toDisplayString(QUrl::RemovePassword);
    if (m_hops >= MaxRedirects) {
        setOutcome(ErrorRedirect, QStringLiteral("Too many redirects (more than %1) from %2, the last to %3")
                                       .arg(QString::number(MaxRedirects), displayUrl(), shown));
        return false;
    }
    if (!target.isValid() || !isWebScheme(target.scheme()) || target.host().isEmpty()) {
        setOutcome(ErrorRedirect, QStringLiteral("Server redirected %1 to an unusable location %2").arg(displayUrl(), shown));
        return false;
    }
    if (m_url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
        setOutcome(ErrorRedirect, QStringLiteral("Refused a redirect from https to http: %1 to %2").arg(displayUrl(), shown));
        return false;
    }
    // Credentials travel only to the same origin, unless the location brings its own.
    if (target.userInfo().isEmpty() && sameOrigin(m_url, target))
        target.setUserInfo(m_url.userInfo(QUrl::FullyEncoded), QUrl::StrictMode);
    ++m_hops;
    m_url = target;
    m_reason.clear();
    m_errorBuffer[0] = '\0';
    applyUrl();
    if (!m_multi->attach(this)) {
        setOutcome(ErrorInternal, QStringLiteral("libcurl refused the transfer to %1").arg(displayUrl()));
        return false;
    }
    return true;
}

// Called by the multi handle outside libcurl: the pieces that came, then the result.
void CurlJob::deliver()
{
    QPointer<CurlJob> alive(this);
    while (!m_pending.isEmpty() && !isFinished()) {
        QByteArray piece;
        piece.swap(m_pending);
        emitData(piece);
        if (!alive)
            return;
    }
    if (m_done && !isFinished()) {
        detach();
        setError(m_outcomeError);
        setErrorText(m_outcomeText);
        emitResult();
    }
}

// ---------------------------------------------------------------------------------------
// CurlMulti

// The notifiers of one socket. Switching a notifier on or off costs a wakeup of the event
// dispatcher each time, so a connection's notifiers live as long as its socket.
struct CurlMulti::Watch
{
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    int wanted = CURL_POLL_NONE; // what libcurl waits for now
    bool connection = false;     // opened through openSocketCallback, so closed through ours
};

CurlMulti *CurlMulti::current()
{
    // Deleted when the thread ends (for the main thread: with the application object).
    static QThreadStorage<CurlMulti *> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new CurlMulti);
    return perThread.localData();
}

CurlMulti::CurlMulti()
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
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    m_closing = true;
    m_timer.stop();
    m_startTimer.stop();
    for (CurlJob *job : qAsConst(m_scheduled)) {
        job->m_scheduled = false;
        job->m_home = nullptr;
    }
    m_scheduled.clear();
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
    // Jobs still running when their thread ends can never finish; free their transfers.
    const QVector<CurlJob *> jobs = m_jobs;
    for (CurlJob *job : jobs)
        job->detach();
    releaseLater();
    for (const Spare &spare : qAsConst(m_spare))
        curl_easy_cleanup(spare.easy);
    if (m_multi)
        curl_multi_cleanup(m_multi); // closes the cached connections
    for (curl_slist *headers : qAsConst(m_headerLists))
        curl_slist_free_all(headers); // no handle is left that names them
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

void CurlMulti::setHostCap(int connections)
{
    m_hostCap = connections > 0 ? connections : DefaultMaximumConnectionsPerHost;
}

bool CurlMulti::admit(CurlJob *job)
{
    Host &host = m_hosts[job->m_hostKey];
    const int cap = job->m_hostCap > 0 ? job->m_hostCap : m_hostCap;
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

void CurlMulti::leaveHost(CurlJob *job)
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
        if (host.active >= (next->m_hostCap > 0 ? next->m_hostCap : m_hostCap))
            break;
        host.waiting.removeFirst();
        next->m_waiting = false;
        next->m_holdsSlot = true;
        ++host.active;
        // Not from here: this may run inside another job's ending.
        m_admitted.append(next);
    }
    if (host.active == 0 && host.waiting.isEmpty())
        m_hosts.erase(it);
    if (!m_admitted.isEmpty() && !m_inCurl && !m_startTimer.isActive())
        m_startTimer.start();
}

// Jobs that got a free connection start their transfers; each may fail and report it.
bool CurlMulti::beginAdmitted()
{
    if (m_admitted.isEmpty())
        return false;
    QVector<QPointer<CurlJob>> round;
    round.reserve(m_admitted.size());
    for (CurlJob *job : qAsConst(m_admitted))
        round.append(job);
    m_admitted.clear();
    bool begun = false;
    for (const QPointer<CurlJob> &job : qAsConst(round)) {
        if (job && job->m_holdsSlot && !job->isFinished())
            begun = job->begin() || begun;
    }
    return begun;
}

// Starts the jobs made since the last round, then lets libcurl begin their transfers at
// once instead of one more round through the event loop for its zero timeout.
void CurlMulti::startScheduled()
{
    if (beginAdmitted() && m_scheduled.isEmpty())
        return act(CURL_SOCKET_TIMEOUT, 0);
    if (m_scheduled.isEmpty())
        return;
    if (m_scheduled.size() == 1) {
        // Nothing else can delete it meanwhile, and it is not touched after a failure.
        CurlJob *job = m_scheduled.takeFirst();
        job->m_scheduled = false;
        if (job->start(this))
            act(CURL_SOCKET_TIMEOUT, 0);
        return;
    }
    QVector<QPointer<CurlJob>> round;
    round.reserve(m_scheduled.size());
    for (CurlJob *job : qAsConst(m_scheduled)) {
        job->m_scheduled = false;
        round.append(job);
    }
    m_scheduled.clear();
    bool attached = false;
    for (const QPointer<CurlJob> &job : qAsConst(round)) {
        if (!job)
            continue; // deleted by a receiver of an earlier job's failure
        attached = job->start(this) || attached; // may fail and emit its result
    }
    if (attached)
        act(CURL_SOCKET_TIMEOUT, 0);
}

// Calls mostly go to one URL after another: its encoded form is kept for the next job.
// Only URLs without user info come here, so no credentials are kept beyond a job.
QByteArray CurlMulti::encodedUrl(const QUrl &url)
{
    if (!(url == m_lastUrl)) {
        m_lastUrl = url;
        m_lastEncodedUrl = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    }
    return m_lastEncodedUrl;
}

curl_slist *CurlMulti::sharedHeaders(const QString &contentType)
{
    curl_slist *&headers = m_headerLists[contentType];
    if (!headers) {
        if (m_headerLists.size() > MaxSharedHeaderLists) {
            m_headerLists.remove(contentType);
            return nullptr; // the job makes a list of its own
        }
        headers = headerList(contentType);
        if (!headers) {
            m_headerLists.remove(contentType);
            return nullptr;
        }
    }
    return headers;
}

// The options that are the same for every job of this thread.
void CurlMulti::prepareEasy(CURL *e, const QString &caFile)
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
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, static_cast<void *>(this));
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::closeSocketCallback);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, static_cast<void *>(this));
}

CURL *CurlMulti::takeEasy(QString *caFile)
{
    *caFile = caCertificatesFile();
    if (!m_spare.isEmpty()) {
        const Spare spare = m_spare.takeLast();
        if (spare.caFile != *caFile) {
            // The CA file changed since: start from libcurl's defaults.
            curl_easy_reset(spare.easy);
            prepareEasy(spare.easy, *caFile);
        }
        return spare.easy;
    }
    CURL *easy = curl_easy_init();
    if (easy)
        prepareEasy(easy, *caFile);
    return easy;
}

void CurlMulti::giveEasy(CURL *easy, curl_slist *ownedHeaders, bool reusable, const QString &caFile)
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
        m_spare.append(Spare{easy, caFile});
    } else {
        // Nothing of that job (credentials, authentication state) reaches the next one.
        curl_easy_reset(easy);
        const QString current = caCertificatesFile();
        prepareEasy(easy, current);
        m_spare.append(Spare{easy, current});
    }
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
    return true;
}

void CurlMulti::detach(CurlJob *job)
{
    if (job->m_attached) {
        job->m_attached = false;
        if (m_inCurl) {
            // Not from inside a libcurl callback: remove it once libcurl has returned.
            m_orphans.append(qMakePair(job->m_easy, job->m_ownsHeaders ? job->m_headers : nullptr));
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
    for (const auto &orphan : orphans) {
        curl_multi_remove_handle(m_multi, orphan.first);
        curl_easy_cleanup(orphan.first);
        if (orphan.second)
            curl_slist_free_all(orphan.second);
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
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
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
    curl_multi_socket_action(m_multi, socket, mask, &running);
    m_inCurl = false;
    releaseLater();
    collect();
    // Connections that came free go to the jobs waiting for them before anyone is told,
    // and their requests go out now rather than on libcurl's next timeout.
    while (beginAdmitted()) {
        m_inCurl = true;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        m_inCurl = false;
        releaseLater();
        collect();
    }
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
    if (!m_startingAtOnce && m_jobs.isEmpty() && m_scheduled.size() == 1 && !m_closing) {
        m_startingAtOnce = true;
        m_startTimer.stop();
        startScheduled();
        m_startingAtOnce = false;
    }
}

} // namespace Nexo
