// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCALL_CMDLINE_H
#define TOLVEXCALL_CMDLINE_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include "args.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

namespace TolvexCall {

struct Options
{
    enum Mode { Call, Multicall, PrintRequest, ParseResponse, Help, Version };

    Mode mode = Call;
    bool typed = false;
    bool extensions = false; // --extensions: nil and i8 both ways
    bool digest = false;
    bool userAgentGiven = false;
    QString userAgent;
    int timeoutMs = 0;    // --timeout, 0: none
    qint64 maxSize = 0;   // --max-size, 0: the library's default
    QList<QPair<QByteArray, QByteArray>> headers; // --header, in the order given
    bool compressed = false; // --compressed
    QUrl url;
    QString method;
    QVariantList args;
    QList<BatchCall> calls; // --multicall
    QString file; // --parse-response: empty or "-" for standard input
};

// Reads the command line (without the program name). Options are read only up
// to the first positional argument or "--", so ARGs such as -5 or --x are values.
// Returns false with a one-line *error naming the problem on a usage error.
bool parseCommandLine(const QStringList &arguments, Options *options, QString *error);

QString usageText();

} // namespace TolvexCall

#endif
