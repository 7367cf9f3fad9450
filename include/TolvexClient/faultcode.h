// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_FAULTCODE_H
#define TOLVEXCLIENT_FAULTCODE_H

/**
 * \file faultcode.h
 * \brief The fault codes the client makes itself.
 */

namespace Tolvex {

/**
 * \brief The codes of the faults the client makes itself, from 100 up.
 *
 * A Query's fault() signal carries one of three kinds of code:
 *
 * | Code | Made by |
 * |---|---|
 * | -1 | the client: the response is not well-formed XML (an empty body included) |
 * | 1 | the client: well-formed XML that is neither a message nor a fault response |
 * | 100 to 114 | the client: one of the values below |
 * | anything else | the server: its faultCode, passed on unchanged |
 *
 * A server's own faultCode is passed on unchanged and may use the same numbers, so a
 * receiver that must tell them apart looks at the text too. The codes -1 and 1 are older
 * than this table and stay as they are.
 */
enum FaultCode {
    UnsupportedUrl = 100,       ///< Empty or malformed URL, no host, or a scheme other than http and https.
    CouldNotConnect = 101,      ///< Connection refused or host unreachable.
    UnknownHost = 102,          ///< The host (or proxy) name could not be resolved.
    Timeout = 103,              ///< No connection or no progress in time, or the call's deadline
                                ///< (Client::setTimeout()) passed; the text says which.
    Ssl = 104,                  ///< TLS handshake or certificate verification failed.
    Authentication = 105,       ///< 401/407: credentials refused, missing, or no acceptable challenge.
    HttpStatus = 106,           ///< Another HTTP status outside 2xx; the text names code and reason.
    Redirect = 107,             ///< A redirect that is not followed: 301/302/303, too many hops,
                                ///< https to http, or no usable location.
    ConnectionBroken = 108,     ///< The connection broke, or the response was malformed or empty.
    TooLarge = 109,             ///< The response is larger than Client::maximumResponseSize(), or
                                ///< does not fit in memory.
    Internal = 110,             ///< Anything else the transport reports.
    BadMetaData = 111,          ///< Job metadata that cannot be applied, such as a line break in
                                ///< the user agent.
    ArgumentNotEncodable = 112, ///< An argument has no XML-RPC form; nothing was sent. The text
                                ///< names the argument, where inside it and what.
    CallCancelled = 113,        ///< The call was cancelled before it had an outcome: by
                                ///< Query::abort(), or its Batch was destroyed unsent; the text
                                ///< is "call cancelled".
    BatchResponseMalformed = 114, ///< The system.multicall answer to a Batch does not fit the
                                  ///< calls it was sent for.
};

} // namespace Tolvex

#endif
