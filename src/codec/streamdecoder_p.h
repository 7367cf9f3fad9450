// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_STREAMDECODER_P_H
#define TOLVEXCLIENT_STREAMDECODER_P_H

//
//  W A R N I N G
//  -------------
// Internal to the library and its tests.
//

#include "query_p.h"
#include "responsemarkup_p.h"

namespace Tolvex {

// The outcome of a response, decoded in one pass over a stream reader with the same
// values, fault codes and warnings as the tree decoder gives.
struct StreamResult
{
    bool success = false;
    int errorCode = -1;
    QString errorString;
    QList<QVariant> data;
};

struct StreamOptions
{
    // Bytes handed to the reader at a time.
    int chunkSize = 8192;
    // Base64 text this long (in bytes) is decoded straight from the body; 0 turns it off.
    int elideMinimum = 1024;
    // Whether nil and i8 are types.
    Extensions extensions = Extensions::Off;
};

// Decodes a response body. Returns false when the stream reader refuses the body (no
// warning written, *result untouched); the caller then asks for the reader's exact
// message. On true, kind is 0 for a message or a fault (*result filled), 1 for another
// kind of document.
TOLVEXCLIENT_EXPORT bool streamDecodeResponse(const QByteArray &body, const StreamOptions &options,
                                              StreamResult *result, int *kind);

// Nesting this deep goes to the stream reader, which reports what lies beyond the bound.
constexpr int MaxScannedDepth = QueryPrivate::MaxNestingDepth - 56;

// The common shape of a well-formed response (see responsescanner.cpp), decoded straight
// from the bytes with the outcome the tree decoder gives: a message or a fault, no
// warnings. Returns false, *result untouched and nothing written, for any other body.
TOLVEXCLIENT_EXPORT bool scanResponse(const QByteArray &body, StreamResult *result);
TOLVEXCLIENT_EXPORT bool scanResponse(const QByteArray &body, StreamResult *result, Extensions extensions);

// scanResponse() for a body the caller gives up: a parameter that is one long base64
// value is decoded into the body's own memory and takes it over, so the call holds the
// body and the value at once only for the moment of the decoding. On true *body may be
// emptied; on false it is as it was. longText: the shortest text decoded that way
// (by default 256 KiB; shorter for tests that reach the path with small bodies).
constexpr int LongBase64Text = 256 * 1024;
TOLVEXCLIENT_EXPORT bool scanResponseInPlace(QByteArray *body, StreamResult *result, int longText = LongBase64Text);
TOLVEXCLIENT_EXPORT bool scanResponseInPlace(QByteArray *body, StreamResult *result, int longText, Extensions extensions);

} // namespace Tolvex

#endif
