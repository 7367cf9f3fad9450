// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// tolvex-call: XML-RPC calls from the shell through the Tolvex client library.

#include "call.h"
#include "cmdline.h"
#include "output.h"
#include "response.h"

#include "query_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#  include <QtCore/QStringDecoder>
#else
#  include <QtCore/QTextCodec>
#endif

#include <cstdio>

using namespace TolvexCall;

namespace {

// Runs the command from raw arguments to exit status. main() decodes and parses the arguments,
// handles at once the modes that need no network, and otherwise hands the settings to a CallRunner
// and prints what it returns. Results go to standard output and errors to standard error, except
// that batch faults take their place among the result lines. The printing helpers return these
// exit codes, so callers can return their result directly.
enum ExitCode { ExitMessage = 0, ExitFault = 1, ExitUsage = 2, ExitOutput = 3 };

void printError(const QString &text)
{
    std::fprintf(stderr, "tolvex-call: %s\n", text.toLocal8Bit().constData());
}

int usageError(const QString &text)
{
    printError(text);
    std::fputs("Try 'tolvex-call --help' for more information.\n", stderr);
    return ExitUsage;
}

int writeStdout(const QByteArray &bytes)
{
    // The bytes may only reach the C buffer here; a full disk often shows up first at the flush,
    // so both steps are checked before success is reported.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(QStringLiteral("cannot write to standard output"));
        return ExitOutput;
    }
    return ExitMessage;
}

// "fault CODE: TEXT" on one line, whatever the server put into its text.
QByteArray faultLine(const Outcome &outcome)
{
    QString text = outcome.faultText;
    // Each control character becomes one space, so code 4 with the text "Too", a line break and
    // "many" prints as "fault 4: Too many". A NUL is replaced too, and so cannot cut the line
    // short in fputs.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return "fault " + QByteArray::number(outcome.faultCode) + ": " + text.toUtf8() + '\n';
}

int report(const Outcome &outcome, Style style)
{
    // The status is that of the write: 0, or 3 when the values could not be written.
    if (outcome.isMessage)
        return writeStdout(formatValues(outcome.values, style) + '\n');
    std::fputs(faultLine(outcome).constData(), stderr);
    return ExitFault;
}

// Command-line bytes as text in the locale's encoding, false when they are not valid in
// it; *encoding names it. Qt 6 takes that encoding to be UTF-8 on Unix, whatever the
// locale says, and so does this.
bool decodeLocal8Bit(const char *bytes, QString *text, QByteArray *encoding)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Stateless makes a sequence cut off at the end of the argument count as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(QByteArrayView(bytes));
    *encoding = decoder.name();
    return !decoder.hasError();
#else
    QTextCodec *codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state;
    *text = codec->toUnicode(bytes, int(qstrlen(bytes)), &state);
    *encoding = codec->name();
    // invalidChars counts bad sequences, and remainingChars catches one cut off at the end, such
    // as the first byte of a two-byte UTF-8 character alone.
    return state.invalidChars == 0 && state.remainingChars == 0;
#endif
}

// One line per call on standard output, its values or its fault.
int reportBatch(const QVector<Outcome> &outcomes, Style style)
{
    QByteArray lines;
    bool allValues = true;
    for (const Outcome &outcome : outcomes) {
        // One fault makes this false for the rest of the batch, while the lines of the other calls
        // are still collected.
        allValues = allValues && outcome.isMessage;
        lines += outcome.isMessage ? formatValues(outcome.values, style) + '\n' : faultLine(outcome);
    }
    const int written = writeStdout(lines);
    // A failed write outranks faults. With one fault among two calls the status is 1 if the lines
    // were written and 3 if not.
    return written != ExitMessage ? written : (allValues ? ExitMessage : ExitFault);
}

// Qt replaces bytes that are not valid in the locale's encoding; refuse them
// instead, so that what is sent is what was typed.
bool decodeArguments(int argc, char **argv, QStringList *arguments, QString *error)
{
    // Starts at 1 to skip the program name, which also makes i the argument's number in the
    // message.
    for (int i = 1; i < argc; ++i) {
        QString text;
        QByteArray encoding;
        if (!decodeLocal8Bit(argv[i], &text, &encoding)) {
            *error = QStringLiteral("argument %1 is not valid %2 text").arg(i).arg(QString::fromLatin1(encoding));
            return false;
        }
        arguments->append(text);
    }
    return true;
}

int parseResponse(const Options &options)
{
    QFile input;
    const bool fromStdin = options.file.isEmpty() || options.file == QLatin1String("-");
    // The comma operator sets the file name before open() runs and yields the result of open().
    const bool opened = fromStdin ? input.open(stdin, QIODevice::ReadOnly)
                                  : (input.setFileName(options.file), input.open(QIODevice::ReadOnly));
    if (!opened)
        return usageError(QStringLiteral("cannot open %1: %2").arg(options.file, input.errorString()));
    const QByteArray body = input.readAll();
    // readAll() also returns an empty array on failure, so without this check a read error would
    // be decoded as an empty document.
    if (input.error() != QFileDevice::NoError)
        return usageError(QStringLiteral("cannot read %1: %2")
                              .arg(fromStdin ? QStringLiteral("standard input") : options.file, input.errorString()));
    return report(decodeResponse(body, options.extensions), options.typed ? Style::Typed : Style::Plain);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the CallRunner, whose timers and event loop depend on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvex-call"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVEX_VERSION));
    // The category prefix appears only for messages that have a category other than the default.
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));

    QStringList arguments;
    QString error;
    if (!decodeArguments(argc, argv, &arguments, &error))
        return usageError(error);
    Options options;
    if (!parseCommandLine(arguments, &options, &error))
        return usageError(error);

    // The first four modes return from here without making a client; Call and Multicall go on to
    // the network part below.
    switch (options.mode) {
    case Options::Help:
        return writeStdout(usageText().toUtf8());
    case Options::Version:
        return writeStdout(QByteArray("tolvex-call " TOLVEX_VERSION "\n"));
    case Options::PrintRequest:
        // Builds the document with the same extensions setting that a real call would be given.
        return writeStdout(Tolvex::QueryPrivate::markupCall(
            options.method, options.args, options.extensions ? Tolvex::Extensions::On : Tolvex::Extensions::Off));
    case Options::ParseResponse:
        return parseResponse(options);
    case Options::Call:
    case Options::Multicall:
        break;
    }

    CallRunner::Settings settings;
    settings.url = options.url;
    settings.userAgentGiven = options.userAgentGiven;
    settings.userAgent = options.userAgent;
    settings.digest = options.digest;
    settings.timeoutMs = options.timeoutMs;
    settings.maxSize = options.maxSize;
    settings.headers = options.headers;
    settings.compressed = options.compressed;
    settings.extensions = options.extensions;
    const Style style = options.typed ? Style::Typed : Style::Plain;
    CallRunner runner;
    if (options.mode == Options::Multicall) {
        QVector<Outcome> outcomes;
        // False means that no outcome exists, so the outcomes are not printed; the status is that
        // of a fault.
        if (!runner.runBatch(settings, options.calls, &outcomes)) {
            printError(QStringLiteral("the call could not be started"));
            return ExitFault;
        }
        return reportBatch(outcomes, style);
    }
    Outcome outcome;
    if (!runner.run(settings, options.method, options.args, &outcome)) {
        printError(QStringLiteral("the call could not be started"));
        return ExitFault;
    }
    return report(outcome, style);
}
