// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCALL_ARGS_H
#define TOLVEXCALL_ARGS_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace TolvexCall {

// Whether nil and i8 may be sent (--extensions).
enum class Values { Standard, WithExtensions };

// Turns one command-line ARG into the value sent as one parameter:
//   TYPE:VALUE  with TYPE one of int, double, bool, string, base64, datetime, and
//   with extensions i8 and nil (written "nil:");
//   otherwise JSON text (integral numbers in the 32-bit range are ints, other
//   numbers doubles; with extensions, integers in the 64-bit range are i8 and null
//   is nil, without them null is refused);
//   otherwise the text itself, as a string.
// Returns false and sets *error (when given) to a one-line reason for a
// malformed VALUE, a JSON null, or a value that cannot be sent (a character XML
// cannot carry, nesting deeper than the library sends); *value is left untouched then.
bool parseArgument(const QString &text, QVariant *value, QString *error = nullptr,
                   Values values = Values::Standard);

// One call of a --multicall batch.
struct BatchCall
{
    QString method;
    QVariantList args;
};

// CALLS of --multicall: a JSON array of ["METHOD", [ARG...]] pairs, each ARG a JSON
// value read as a JSON ARG is. False with a one-line *error for anything else.
bool parseCalls(const QString &text, QList<BatchCall> *calls, QString *error, Values values = Values::Standard);

} // namespace TolvexCall

#endif
