#ifndef TOLVEXCLIENT_FAULTCODE_H
#define TOLVEXCLIENT_FAULTCODE_H

namespace Tolvex {

// The fault codes the client makes itself, from 100 up. A server's own faultCode is passed
// on unchanged and may use the same numbers, so a receiver that must tell them apart looks
// at the text too. The library's two codes for what it receives, -1 (not well-formed XML)
// and 1 (neither a message nor a fault), are older than this table and stay as they are.
enum FaultCode {
    UnsupportedUrl = 100,       // empty or malformed URL, no host, or a scheme other than http and https
    CouldNotConnect = 101,      // connection refused or host unreachable
    UnknownHost = 102,          // the host (or proxy) name could not be resolved
    Timeout = 103,              // no connection or no progress in time, or the call's deadline passed
    Ssl = 104,                  // TLS handshake or certificate verification failed
    Authentication = 105,       // 401/407: credentials refused, missing, or no acceptable challenge
    HttpStatus = 106,           // another status outside 2xx
    Redirect = 107,             // a redirect that is not followed
    ConnectionBroken = 108,     // the connection broke, or the response was malformed or empty
    TooLarge = 109,             // the response is larger than the bound, or does not fit in memory
    Internal = 110,             // anything else the transport reports
    BadMetaData = 111,          // job metadata that cannot be applied
    ArgumentNotEncodable = 112, // an argument has no XML-RPC form; nothing was sent
    CallCancelled = 113,        // Query::abort() ended the call, or its batch was destroyed unsent
    BatchResponseMalformed = 114, // system.multicall's answer does not fit the batch it was sent for
};

} // namespace Tolvex

#endif
