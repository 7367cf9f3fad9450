// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Encode: the whole methodCall document for one method name and its arguments.
#include "query_p.h"

#include <algorithm>

namespace Tolvex {

namespace {

template<int N>
void appendLiteral(QByteArray &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

// With a problem record, an argument that cannot be sent ends the document: the result
// is empty and *argument names it.
QByteArray document(const QString &method, const QList<QVariant> &args, QueryPrivate::EncodingProblem *problem,
                    int *argument, Extensions extensions)
{
    // The literals around the name and the arguments, joined where they meet.
    static const char head[] = "<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>";
    static const char nameEnd[] = "</methodName>\r\n";
    static const char nameEndFirstParam[] = "</methodName>\r\n<params>\r\n<param>\r\n";
    static const char nextParam[] = "</param>\r\n<param>\r\n";
    static const char lastParamTail[] = "</param>\r\n</params>\r\n</methodCall>\r\n";
    static const char tail[] = "</methodCall>\r\n";

    // Enough for small calls in one allocation; marshalInto makes room for large arguments.
    QByteArray document;
    document.reserve(int(sizeof head + sizeof nameEndFirstParam + sizeof lastParamTail) + 2 * method.size()
                     + 128 * std::min(int(args.size()), 64));
    appendLiteral(document, head);
    // The document declares no encoding, so it is UTF-8: the name goes out as UTF-8 too.
    QueryPrivate::appendCharacterData(document, method);
    if (args.isEmpty()) {
        appendLiteral(document, nameEnd);
        appendLiteral(document, tail);
        return document;
    }
    appendLiteral(document, nameEndFirstParam);
    for (int i = 0; i < args.size(); ++i) {
        if (i > 0)
            appendLiteral(document, nextParam);
        // Without a record, an argument nested too deep leaves its parameter empty, as
        // one without an encoding does.
        if (!QueryPrivate::marshalInto(document, args.at(i), problem, extensions) && problem) {
            *argument = i;
            return QByteArray();
        }
    }
    appendLiteral(document, lastParamTail);
    // Room guessed for large arguments and not used is given back only when it is much:
    // shrinking a large block in place makes the allocator hand out fresh pages next time.
    if (document.capacity() > 2 * document.size() + 4096)
        document.squeeze();
    return document;
}

} // namespace

QByteArray QueryPrivate::markupCall(const QString &method, const QList<QVariant> &args)
{
    return document(method, args, nullptr, nullptr, Extensions::Off);
}

QByteArray QueryPrivate::markupCall(const QString &method, const QList<QVariant> &args, Extensions extensions)
{
    return document(method, args, nullptr, nullptr, extensions);
}

QByteArray QueryPrivate::markupCallToSend(const QString &method, const QList<QVariant> &args,
                                          EncodingProblem *problem, int *argument, Extensions extensions)
{
    return document(method, args, problem, argument, extensions);
}

} // namespace Tolvex
