// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_FUZZSUPPORT_H
#define TOLVEX_FUZZSUPPORT_H

#include "variantdepth.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// A broken invariant is a finding: report it and abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

// Messages are composed as usual (that code runs too) but not printed: a fuzzer
// that writes a warning per input spends its time on the terminal.
inline void quietHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    volatile int length = message.size();
    (void)length;
}

inline void installQuietHandler()
{
    if (!qEnvironmentVariableIsSet("TOLVEX_FUZZ_VERBOSE"))
        qInstallMessageHandler(quietHandler);
}

// Well-formed XML 1.0 with no document type declaration.
inline bool isWellFormedWithoutDtd(const QByteArray &text)
{
    QXmlStreamReader reader(text);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token == QXmlStreamReader::StartElement)
            sawRoot = true;
    }
    return !reader.hasError() && sawRoot;
}

// An element with more attributes than the decoders accept, as the reader itself
// counts them (namespace declarations included, as the decoders read them).
inline bool hasElementWithMoreAttributes(const QByteArray &text, int bound)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.attributes().size() > bound)
            return true;
    }
    return false;
}

using TestSupport::containerDepth;

} // namespace FuzzSupport

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            FuzzSupport::fail(#cond, __FILE__, __LINE__);                                                              \
    } while (false)

#endif
