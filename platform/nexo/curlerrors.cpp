// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// How libcurl's ways of failing become a job's error codes and texts.
#include "curlerrors_p.h"

#include "transporttext_p.h"

namespace Nexo {

// Turns the ways a transfer can fail into what a job reports. A status line's own reason phrase
// wins, and the table here only fills in when CurlJob::statusText() finds none. Transfers that
// libcurl itself ended with an error take the other path: transferDone() passes the CURLcode on
// and stores the resulting error and text as the job's outcome. Neither function keeps any state.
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
    // An empty result makes statusText() show the number alone, so a bare 418 stays "418".
    default: return QByteArray();
    }
}

// Both out pointers are written on every path and must not be null. Each message needs %1 and %2,
// since the URL and the detail are substituted in that order.
void describeCurlFailure(CURLcode code, const QString &url, const QString &detail, int *error, QString *text)
{
    // Every text names the URL, then libcurl's own words.
    const auto set = [&](int e, const char *message) {
        *error = e;
        *text = transportText(message).subs(url).subs(detail).toString();
    };
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme was checked before the transfer began, so this is libcurl
        // refusing an answer that is not HTTP (it reports HTTP/0.9 this way).
        return set(ErrorConnectionBroken, NEXO_TEXT("Malformed response from %1: %2"));
    // checkUrl() has already passed this URL, so QUrl accepted what libcurl rejects.
    case CURLE_URL_MALFORMAT:
        return set(ErrorUnsupportedUrl, NEXO_TEXT("Unsupported URL %1: %2"));
    case CURLE_COULDNT_CONNECT:
        return set(ErrorCouldNotConnect, NEXO_TEXT("Could not connect to %1: %2"));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return set(ErrorUnknownHost, NEXO_TEXT("Unknown host for %1: %2"));
    // The job's own deadline and idle check write their texts themselves; this covers the timeouts
    // libcurl detects, such as connecting.
    case CURLE_OPERATION_TIMEDOUT:
        return set(ErrorTimeout, NEXO_TEXT("Timed out on %1: %2"));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    // An unreadable CA file counts as a TLS failure too, as setCaCertificatesFile() documents.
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
        return set(ErrorSsl, NEXO_TEXT("TLS failure with %1: %2"));
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return set(ErrorAuthentication, NEXO_TEXT("Authentication failed for %1: %2"));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    // If 500 bytes were announced and the connection closes after 200, the job ends here, though
    // the receiver may already have been given those 200.
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
        return set(ErrorConnectionBroken, NEXO_TEXT("The connection to %1 broke: %2"));
    default:
        return set(ErrorInternal, NEXO_TEXT("Transfer to %1 failed: %2"));
    }
}

} // namespace Nexo
