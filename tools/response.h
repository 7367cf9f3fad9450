// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCALL_RESPONSE_H
#define TOLVEXCALL_RESPONSE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace TolvexCall {

// What a call ends with: either a message (values) or a fault (code and text).
struct Outcome
{
    bool isMessage = false;
    QVariantList values;
    int faultCode = 0;
    QString faultText;
};

// Decodes a response body with the library's own decoding of a query's body: the
// same parse, classification and faults -1 (not well-formed) and 1 (neither a
// message nor a fault).
// With extensions, nil and i8 are decoded too.
Outcome decodeResponse(const QByteArray &body, bool extensions = false);

} // namespace TolvexCall

#endif
