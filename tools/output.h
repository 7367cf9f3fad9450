// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCALL_OUTPUT_H
#define TOLVEXCALL_OUTPUT_H

#include <QtCore/QByteArray>
#include <QtCore/QVariantList>

namespace TolvexCall {

enum class Style {
    Plain, // values map to JSON directly
    Typed, // every value a one-key object naming its XML-RPC type
};

// The returned values as one compact JSON array (UTF-8, no trailing newline).
// Doubles are written in their shortest round-trip text; base64 as its Base64
// text; a date-time in ISO 8601 extended form; an undecodable value as null.
QByteArray formatValues(const QVariantList &values, Style style);

} // namespace TolvexCall

#endif
