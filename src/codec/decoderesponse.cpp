// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: a whole response body to the outcome of the call.
#include "streamdecoder_p.h"

#include <Parlo/parlo.h>

namespace Tolvex {

static const char translationDomain[] = TOLVEXCLIENT_TRANSLATION_DOMAIN;

Result QueryPrivate::fromStream(const StreamResult &streamed)
{
    Result result;
    result.m_success = streamed.success;
    result.m_errorCode = streamed.errorCode;
    result.m_errorString = streamed.errorString;
    result.m_data = streamed.data;
    return result;
}

Result QueryPrivate::decodeOwnedResponse(QByteArray *body)
{
    return decodeOwnedResponse(body, Extensions::Off);
}

Result QueryPrivate::decodeOwnedResponse(QByteArray *body, Extensions extensions)
{
    StreamResult streamed;
    if (scanResponseInPlace(body, &streamed, LongBase64Text, extensions))
        return fromStream(streamed);
    return decodeResponse(*body, nullptr, extensions); // untouched: every other path reads it as it came
}

Result QueryPrivate::decodeResponse(const QByteArray &body, bool *wellFormed)
{
    return decodeResponse(body, wellFormed, Extensions::Off);
}

Result QueryPrivate::decodeResponse(const QByteArray &body, bool *wellFormed, Extensions extensions)
{
    const auto invalidMarkup = [](const QString &errorMessage, int errorLine, int errorColumn) {
        Result result;
        result.m_errorCode = -1;
        // TRANSLATORS: %1 is the XML parser's message, %2 the line, %3 the column.
        result.m_errorString = parlod(translationDomain, "Received invalid XML markup: %1 at %2:%3")
                                   .subs(errorMessage)
                                   .subs(errorLine)
                                   .subs(errorColumn)
                                   .toString();
        return result;
    };
    const auto unknownMarkup = []() {
        Result result;
        result.m_errorCode = 1;
        result.m_errorString = parlod(translationDomain, "Unknown type of XML markup received").toString();
        return result;
    };

    // The shape nearly every server writes, straight from the bytes.
    StreamResult streamed;
    if (scanResponse(body, &streamed, extensions)) {
        if (wellFormed)
            *wellFormed = true;
        return fromStream(streamed);
    }

    int kind = 1;
    StreamOptions options;
    options.extensions = extensions;
    if (streamDecodeResponse(body, options, &streamed, &kind)) {
        if (wellFormed)
            *wellFormed = true;
        return kind == 1 ? unknownMarkup() : fromStream(streamed);
    }

    // Refused: the message and position are those of the reader setResponseContent uses.
    QString errorMessage;
    int errorLine = 0;
    int errorColumn = 0;
    if (!ResponseMarkup::checkResponseSyntax(body, &errorMessage, &errorLine, &errorColumn)) {
        if (wellFormed)
            *wellFormed = false;
        return invalidMarkup(errorMessage, errorLine, errorColumn);
    }

    // The stream reader refused what the tree builder's reader accepts: the tree decides.
    QDomDocument document;
    const bool parsed = setResponseContent(&document, body, &errorMessage, &errorLine, &errorColumn);
    if (wellFormed)
        *wellFormed = parsed;
    if (!parsed)
        return invalidMarkup(errorMessage, errorLine, errorColumn);
    if (isMessageResponse(document))
        return parseMessageResponse(document, extensions);
    if (isFaultResponse(document))
        return parseFaultResponse(document, extensions);
    return unknownMarkup();
}

} // namespace Tolvex
