// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The request options a caller turns on: headers of its own, compression, a cookie session.
#include "curljob_p.h"

#include "curlmulti_p.h"
#include "transporttext_p.h"

#include <algorithm>
#include <cstring>

namespace Nexo {

namespace {

const QLatin1String HeaderPrefix("Header:");

// RFC 9110 token characters: anything else could end the name early or split the line.
bool isHeaderToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && (c == '\0' || !std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    }
    return true;
}

bool breaksHeaderLine(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

} // namespace

bool CurlJob::readRequestOptions()
{
    m_meta.extraHeaders.clear();
    QVector<QPair<QByteArray, QByteArray>> headers;
    for (const QString &key : metaDataKeys()) {
        if (!key.startsWith(HeaderPrefix))
            continue;
        // Latin-1 both ways: the bytes a caller gave come out unchanged.
        const QByteArray name = key.mid(HeaderPrefix.size()).toLatin1();
        const QByteArray value = queryMetaData(key).toLatin1();
        // Neither is shown: a header may well carry a secret.
        if (!isHeaderToken(name) || breaksHeaderLine(value))
            return fail(ErrorBadMetaData,
                        transportText(isHeaderToken(name) ? NEXO_TEXT("A request header for %1 has a line break or NUL in its value")
                                                          : NEXO_TEXT("A request header for %1 has a name that is not a header name"))
                            .subs(displayUrl()).toString());
        if (isReservedHeader(name))
            continue;
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&name](const QPair<QByteArray, QByteArray> &h) { return qstricmp(h.first, name) == 0; });
        if (same != headers.end())
            *same = qMakePair(name, value);
        else
            headers.append(qMakePair(name, value));
    }
    for (const auto &header : qAsConst(headers)) {
        if (!header.second.isEmpty())
            m_meta.extraHeaders.append(header.first + ": " + header.second);
    }

    const QString encoding = queryMetaData(QStringLiteral("AcceptEncoding")).trimmed();
    if (breaksHeaderLine(encoding.toLatin1()))
        return fail(ErrorBadMetaData, transportText("AcceptEncoding for %1 contains a line break").subs(displayUrl()).toString());
    m_meta.acceptEncoding = encoding.toLatin1();

    const QString session = queryMetaData(QStringLiteral("CookieSession"));
    m_meta.cookieSession = 0;
    if (!session.isNull()) {
        bool ok = false;
        m_meta.cookieSession = session.toULongLong(&ok);
        if (!ok || m_meta.cookieSession == 0)
            return fail(ErrorBadMetaData, transportText("CookieSession \"%1\" is not a session number").subs(session).toString());
    }
    return true;
}

// Only the encodings asked for are inflated; any other would reach the caller as it came.
bool CurlJob::encodingAskedFor(const QByteArray &encoding) const
{
    if (m_meta.acceptEncoding.isEmpty())
        return false;
    const QByteArray name = encoding == "x-gzip" ? QByteArray("gzip") : encoding;
    for (const QByteArray &asked : m_meta.acceptEncoding.split(',')) {
        if (asked.trimmed().toLower() == name)
            return true;
    }
    return false;
}

void CurlJob::applyRequestOptions()
{
    // A handle is given back without a share (dropCookieShare), so one without a session
    // keeps no other session's cookies.
    if (!m_meta.cookieSession)
        return;
    CurlCookieSessions *sessions = &m_multi->pool().cookies();
    m_cookieShare = sessions->acquire(m_meta.cookieSession);
    m_cookieSessions = m_cookieShare ? sessions : nullptr;
    if (!m_cookieShare)
        return;
    curl_easy_setopt(m_easy, CURLOPT_SHARE, m_cookieShare);
    // An empty file name turns the cookie engine on; there is nothing to read.
    curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
}

void CurlJob::dropCookieShare()
{
    if (!m_cookieShare)
        return;
    if (m_easy) {
        // In this order: the engine goes off without touching the session's cookies, and
        // the handle keeps no store of its own for the next job.
        curl_easy_setopt(m_easy, CURLOPT_SHARE, static_cast<CURLSH *>(nullptr));
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
    }
    m_cookieShare = nullptr;
    m_cookieSessions->release(m_meta.cookieSession);
    m_cookieSessions = nullptr;
}

qint64 CurlJob::expectedSize() const
{
    const bool encoded = !m_encoding.isEmpty() && m_encoding != "identity";
    return m_headersDone && !encoded ? m_announced : -1;
}

} // namespace Nexo
