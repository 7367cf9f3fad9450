// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "cmdline.h"

#include "args.h"

#include <Nexo/nexo.h>

namespace TolvexCall {

namespace {

// Turns the argument list into an Options value, or into a one-line error. A first loop reads
// options up to the first positional argument, storing plain settings at once but keeping the mode
// switches in local flags. After the loop the flags are checked against each other, one mode is
// chosen, and the positional arguments are read as that mode wants them. Helpers return false
// through fail(), so the first problem found is the one reported, and *options may be partly
// filled by then.
bool fail(QString *error, const QString &reason)
{
    *error = reason;
    return false;
}

// Other_Control covers tab, CR, LF, NUL and DEL as well as the C1 range. Header values and the
// user agent are checked with it, since a line break inside one would end its header line early.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Only emptiness is refused here; what a method name may contain is not checked.
bool checkMethod(const QString &method, QString *error)
{
    if (method.isEmpty())
        return fail(error, QStringLiteral("METHOD is empty"));
    return true;
}

// ARGs are numbered from 1 without counting URL or METHOD, so in "URL add 1 int:x" the bad one is
// reported as ARG 2. Reading stops there, with the earlier values already in *args.
bool readArgs(const QStringList &texts, QVariantList *args, QString *error, Values values)
{
    for (int i = 0; i < texts.size(); ++i) {
        QVariant value;
        QString reason;
        if (!parseArgument(texts.at(i), &value, &reason, values))
            return fail(error, QStringLiteral("ARG %1: %2").arg(i + 1).arg(reason));
        args->append(value);
    }
    return true;
}

// "--name VALUE" or "--name=VALUE"; false when arg is another option.
bool optionValue(const QStringList &arguments, int *i, const QLatin1String &name, QString *value, bool *missing)
{
    const QString &arg = arguments.at(*i);
    *missing = false;
    // The separate form moves *i onto the value, and the caller's loop increment then steps past
    // it. The value is taken as it is, even if it starts with a dash.
    if (arg == name) {
        // Still true, because the option was recognised; *missing lets the caller say that the
        // value is absent instead of calling the option unknown.
        if (*i + 1 >= arguments.size()) {
            *missing = true;
            return true;
        }
        *value = arguments.at(++*i);
        return true;
    }
    // The "=" is part of the match: "--timeout=2.5" gives "2.5" from position 10, while
    // "--timeouts" matches neither form.
    if (arg.startsWith(name + QLatin1Char('='))) {
        *value = arg.mid(name.size() + 1);
        return true;
    }
    return false;
}

// Seconds as a decimal number, to whole milliseconds; at most about 24 days.
bool readTimeout(const QString &text, int *msecs, QString *error)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Written as !(seconds > 0) so that NaN is refused along with zero and negatives. The upper
    // limit gives 2000000000 ms, which still fits an int. What passes is rounded, 2.5 to 2500, and
    // raised to at least 1, because 0.0004 would round to 0 and 0 means no timeout.
    if (!ok || !(seconds > 0) || seconds > 2000000.0)
        return fail(error, QStringLiteral("--timeout needs a positive number of seconds, such as 2.5 (got \"%1\")").arg(text));
    *msecs = qMax(1, qRound(seconds * 1000));
    return true;
}

bool readSize(const QString &text, qint64 *bytes, QString *error)
{
    bool ok = false;
    // toLongLong fails on "10k", "1.5" and numbers beyond 64 bits, so these get the same message
    // as zero and negatives. Zero is refused because in Options it stands for the library's
    // default.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return fail(error, QStringLiteral("--max-size needs a positive whole number of bytes (got \"%1\")").arg(text));
    *bytes = value;
    return true;
}

// "Name: value", as curl takes it. The headers the library sets itself are refused here
// rather than dropped with a warning, so that nobody believes them sent.
bool readHeader(const QString &text, QList<QPair<QByteArray, QByteArray>> *headers, QString *error)
{
    // Split at the first colon only, so "X-Time: 12:30" gives the name "X-Time" and the value
    // "12:30".
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString name = text.left(colon).trimmed();
    const QString value = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
    // Without a colon, left(-1) returns the whole text as the name, so the colon position has to
    // be tested too. An empty value is refused as well.
    if (colon < 1 || name.isEmpty() || value.isEmpty())
        return fail(error, QStringLiteral("--header needs 'Name: value' (got \"%1\")").arg(text));
    for (const QChar c : name) {
        // Leaves the visible ASCII characters without the HTTP separators, which is what a header
        // name may consist of. A space inside the name, as in "My Name: x", fails here.
        if (c.unicode() > 126 || c.unicode() <= 32 || QStringLiteral("\"(),/:;<=>?@[\\]{}").contains(c))
            return fail(error, QStringLiteral("--header name \"%1\" is not a header name").arg(name));
    }
    if (hasControlCharacter(value))
        return fail(error, QStringLiteral("--header %1 must not contain control characters").arg(name));
    // Lossless, since the loop above let only ASCII through. The value may hold other characters
    // and is sent as UTF-8.
    const QByteArray bytes = name.toLatin1();
    if (Nexo::isReservedHeader(bytes))
        return fail(error, QStringLiteral("--header %1 cannot be given: the call sets it itself").arg(name));
    headers->append(qMakePair(bytes, value.toUtf8()));
    return true;
}

} // namespace

bool parseCommandLine(const QStringList &arguments, Options *options, QString *error)
{
    bool printRequest = false;
    bool parseResponse = false;
    bool multicall = false;
    bool help = false;
    bool version = false;
    QStringList given; // options in the order given, for the conflict messages

    // Declared outside the loop because its final position marks where the positional arguments
    // begin.
    int i = 0;
    for (; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Stepping past "--" keeps it out of the positional arguments, so a METHOD or FILE that
        // starts with a dash can follow it.
        if (arg == QLatin1String("--")) {
            ++i;
            break;
        }
        // A lone "-" is positional, because --parse-response takes it as standard input.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("--typed")) {
            options->typed = true;
        } else if (arg == QLatin1String("--digest")) {
            options->digest = true;
        } else if (arg == QLatin1String("--compressed")) {
            options->compressed = true;
        } else if (arg == QLatin1String("--header") || arg.startsWith(QLatin1String("--header="))) {
            QString value;
            bool missing = false;
            // The result can be ignored: the condition of this branch accepts exactly the two
            // forms that optionValue() recognises.
            optionValue(arguments, &i, QLatin1String("--header"), &value, &missing);
            if (missing)
                return fail(error, QStringLiteral("option --header needs a value"));
            if (!readHeader(value, &options->headers, error))
                return false;
        } else if (arg == QLatin1String("--extensions")) {
            options->extensions = true;
        } else if (arg == QLatin1String("--multicall")) {
            multicall = true;
        } else if (arg == QLatin1String("--print-request")) {
            printRequest = true;
        } else if (arg == QLatin1String("--parse-response")) {
            // The prefix test also lets in names such as "--timeouts"; optionValue() returns false
            // for those and they are reported as unknown.
            parseResponse = true;
        } else if (arg.startsWith(QLatin1String("--timeout")) || arg.startsWith(QLatin1String("--max-size"))) {
            const bool isTimeout = arg.startsWith(QLatin1String("--timeout"));
            const QLatin1String name = isTimeout ? QLatin1String("--timeout") : QLatin1String("--max-size");
            QString value;
            bool missing = false;
            if (!optionValue(arguments, &i, name, &value, &missing))
                return fail(error, QStringLiteral("unknown option %1").arg(arg));
            if (missing)
                return fail(error, QStringLiteral("option %1 needs a value").arg(name));
            if (isTimeout ? !readTimeout(value, &options->timeoutMs, error) : !readSize(value, &options->maxSize, error))
                return false;
        } else if (arg == QLatin1String("--user-agent")) {
            // Unlike --header, an empty value is accepted here and recorded as given.
            if (i + 1 >= arguments.size())
                return fail(error, QStringLiteral("option --user-agent needs a value"));
            options->userAgentGiven = true;
            options->userAgent = arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("--user-agent="))) {
            options->userAgentGiven = true;
            // sizeof counts the terminating NUL, so 14 - 1 = 13 characters are cut off, the length
            // of "--user-agent=".
            options->userAgent = arg.mid(int(sizeof("--user-agent=")) - 1);
        } else {
            return fail(error, QStringLiteral("unknown option %1").arg(arg));
        }
        // Cut at "=", so that "--timeout=5" and "--timeout 5" are both recorded as "--timeout" for
        // the checks below. arg still refers to the option itself, even after i has moved on to
        // its value.
        given.append(arg.section(QLatin1Char('='), 0, 0));
    }
    const QStringList positional = arguments.mid(i);

    // Help and then version win over conflicting modes and missing arguments, but not over errors
    // from the loop: "--help --bogus" still fails.
    if (help) {
        options->mode = Options::Help;
        return true;
    }
    if (version) {
        options->mode = Options::Version;
        return true;
    }

    if (printRequest && parseResponse)
        return fail(error, QStringLiteral("--print-request and --parse-response cannot be combined"));
    if (multicall && (printRequest || parseResponse))
        return fail(error, QStringLiteral("--multicall cannot be combined with %1")
                               .arg(printRequest ? QStringLiteral("--print-request") : QStringLiteral("--parse-response")));
    // Fixed only after the loop, so --extensions applies to the ARGs wherever it stands among the
    // options.
    const Values values = options->extensions ? Values::WithExtensions : Values::Standard;

    if (options->userAgentGiven && hasControlCharacter(options->userAgent))
        return fail(error, QStringLiteral("--user-agent must not contain control characters"));

    if (printRequest) {
        // Nothing is sent or decoded in this mode, so options about transfer or output would have
        // no effect and are refused. --extensions stays allowed because it changes which values
        // can be written.
        for (const QString &option : {QStringLiteral("--typed"), QStringLiteral("--digest"),
                                      QStringLiteral("--user-agent"), QStringLiteral("--timeout"),
                                      QStringLiteral("--max-size"), QStringLiteral("--header"),
                                      QStringLiteral("--compressed")}) {
            if (given.contains(option))
                return fail(error, QStringLiteral("%1 cannot be used with --print-request").arg(option));
        }
        if (positional.isEmpty())
            return fail(error, QStringLiteral("--print-request needs a METHOD"));
        options->mode = Options::PrintRequest;
        options->method = positional.at(0);
        // The method is checked first, so an empty METHOD is reported before a malformed ARG.
        return checkMethod(options->method, error) && readArgs(positional.mid(1), &options->args, error, values);
    }

    if (parseResponse) {
        // --typed is missing from this list because a decoded response is printed and can take
        // that style.
        for (const QString &option : {QStringLiteral("--digest"), QStringLiteral("--user-agent"),
                                      QStringLiteral("--timeout"), QStringLiteral("--max-size"),
                                      QStringLiteral("--header"), QStringLiteral("--compressed")}) {
            if (given.contains(option))
                return fail(error, QStringLiteral("%1 cannot be used with --parse-response").arg(option));
        }
        if (positional.size() > 1)
            return fail(error, QStringLiteral("--parse-response takes at most one FILE, got %1 arguments")
                                   .arg(positional.size()));
        options->mode = Options::ParseResponse;
        // value(0) gives an empty string when no FILE was named, which later selects standard
        // input.
        options->file = positional.value(0);
        return true;
    }

    if (positional.isEmpty())
        return fail(error, multicall ? QStringLiteral("--multicall needs a URL and CALLS")
                                     : QStringLiteral("missing URL and METHOD"));
    if (positional.size() < 2)
        return fail(error, multicall ? QStringLiteral("missing CALLS after the URL")
                                     : QStringLiteral("missing METHOD after the URL"));
    // Each call's arguments belong inside CALLS, so a third positional argument is an error here,
    // whereas in a plain call it is the first ARG.
    if (multicall && positional.size() > 2)
        return fail(error, QStringLiteral("--multicall takes a URL and one CALLS argument, got %1 arguments")
                               .arg(positional.size()));

    options->mode = multicall ? Options::Multicall : Options::Call;
    const QString &urlText = positional.at(0);
    // Strict mode reports a malformed URL instead of repairing it. Qt's error string goes on after
    // its first ";" with the source text, so the message below keeps only the part before that.
    options->url = QUrl(urlText, QUrl::StrictMode);
    // The URL may carry a password, so it is never echoed back whole.
    if (!options->url.isValid())
        return fail(error, QStringLiteral("URL is not valid: %1")
                               .arg(options->url.errorString().section(QLatin1Char(';'), 0, 0)));
    // Both parts are needed: "localhost:8080/RPC2" parses with "localhost" as its scheme and no
    // host, and is refused.
    if (options->url.scheme().isEmpty() || options->url.host().isEmpty())
        return fail(error, QStringLiteral("URL \"%1\" is not an absolute URL such as http://host:port/path")
                               .arg(options->url.toDisplayString(QUrl::RemovePassword)));
    if (multicall)
        return parseCalls(positional.at(1), &options->calls, error, values);
    options->method = positional.at(1);
    return checkMethod(options->method, error) && readArgs(positional.mid(2), &options->args, error, values);
}

// The exit statuses in this text repeat the ExitCode values in main.cpp, so a change to either has
// to be made in both.
QString usageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  tolvex-call [--user-agent TEXT] [--digest] [--timeout SECONDS] [--max-size BYTES]\n"
        "              [--header 'NAME: VALUE']... [--compressed] [--extensions] [--typed]\n"
        "              URL METHOD [ARG...]\n"
        "  tolvex-call [OPTIONS] --multicall URL CALLS\n"
        "  tolvex-call --print-request [--extensions] METHOD [ARG...]\n"
        "  tolvex-call --parse-response [--extensions] [--typed] [FILE]\n"
        "  tolvex-call --help | --version\n"
        "\n"
        "Calls the XML-RPC method METHOD at URL with one parameter per ARG and prints\n"
        "the returned values as one JSON array.\n"
        "\n"
        "Options (before URL or METHOD; \"--\" ends them):\n"
        "  --user-agent TEXT  user agent sent with the call\n"
        "  --digest           enable HTTP digest authentication (credentials in the URL)\n"
        "  --timeout SECONDS  give up after that long (a decimal number): fault 103\n"
        "  --max-size BYTES   refuse a larger response: fault 109\n"
        "  --header 'NAME: VALUE'\n"
        "                     send this request header too (repeatable; not Content-Type,\n"
        "                     Content-Length, Host or Transfer-Encoding)\n"
        "  --compressed       ask for a gzip or deflate response; the inflated size counts\n"
        "                     against --max-size\n"
        "  --typed            print every value as {\"TYPE\": VALUE}\n"
        "  --extensions       send and take nil and i8 (the common extensions): the ARG\n"
        "                     forms i8:N and nil:, JSON null as nil, a JSON integer\n"
        "                     beyond 32 bits as i8\n"
        "  --multicall        send the calls of CALLS, a JSON array of\n"
        "                     [\"METHOD\", [ARG...]] pairs, as one system.multicall\n"
        "                     request; print one line per call, in order: its values\n"
        "                     as a JSON array, or \"fault CODE: TEXT\"\n"
        "  --print-request    print the request document and send nothing\n"
        "  --parse-response   decode a response document from FILE (or standard input\n"
        "                     when FILE is missing or \"-\") and send nothing\n"
        "  -h, --help         show this text\n"
        "  --version          show the version\n"
        "\n"
        "ARG forms:\n"
        "  int:42  double:2.5  bool:true|false|1|0  string:TEXT  base64:AAE=\n"
        "  datetime:1998-07-17T14:08:55Z (Z for UTC, +hh:mm for an offset, no zone for\n"
        "  local time); otherwise JSON (42 is an int, 2.5 a double, [..] an array,\n"
        "  {..} a struct; null is refused); otherwise the text itself, as a string.\n"
        "  With --extensions also i8:9223372036854775807 and nil:, null is nil and an\n"
        "  integer beyond 32 bits is an i8.\n"
        "\n"
        "Exit status: 0 message, 1 fault (\"fault CODE: TEXT\" on standard error),\n"
        "2 usage error, 3 output could not be written. With --multicall: 0 when every\n"
        "call returned values, 1 otherwise (the faults are among the lines on standard\n"
        "output).\n");
}

} // namespace TolvexCall
