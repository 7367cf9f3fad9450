#ifndef TOLVEXCALL_ARGS_H
#define TOLVEXCALL_ARGS_H

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace TolvexCall {

// Turns one command-line ARG into the value sent as one parameter:
//   TYPE:VALUE  with TYPE one of int, double, bool, string, base64, datetime;
//   otherwise JSON text (integral numbers in the 32-bit range are ints, other
//   numbers doubles, null refused);
//   otherwise the text itself, as a string.
// Returns false and sets *error (when given) to a one-line reason for a
// malformed VALUE, a JSON null, or a value that cannot be sent (a character XML
// cannot carry, nesting deeper than the library sends); *value is left untouched then.
bool parseArgument(const QString &text, QVariant *value, QString *error = nullptr);

} // namespace TolvexCall

#endif
