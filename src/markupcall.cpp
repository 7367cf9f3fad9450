// Encode: the whole methodCall document for one method name and its arguments.
#include "query_p.h"

#include <QtCore/QVector>

namespace Tolvex {

QByteArray QueryPrivate::markupCall(const QString &method, const QList<QVariant> &args)
{
    static const char head[] = "<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>";
    static const char nameEnd[] = "</methodName>\r\n";
    static const char paramsOpen[] = "<params>\r\n";
    static const char paramOpen[] = "<param>\r\n";
    static const char paramClose[] = "</param>\r\n";
    static const char paramsClose[] = "</params>\r\n";
    static const char tail[] = "</methodCall>\r\n";
    constexpr int literal = -1; // the terminating NUL of each literal above

    // The document declares no encoding, so it is UTF-8: the name goes out as UTF-8 too.
    const QByteArray name = escapeCharacterData(method.toUtf8());

    // Render the arguments first so the document is allocated once.
    QVector<QByteArray> params;
    params.reserve(args.size());
    int size = int(sizeof head) + literal + name.size() + int(sizeof nameEnd) + literal + int(sizeof tail) + literal;
    if (!args.isEmpty()) {
        size += int(sizeof paramsOpen) + literal + int(sizeof paramsClose) + literal;
        for (const QVariant &arg : args) {
            params.append(marshal(arg));
            size += int(sizeof paramOpen) + literal + params.constLast().size() + int(sizeof paramClose) + literal;
        }
    }

    QByteArray document;
    document.reserve(size);
    document.append(head, int(sizeof head) + literal);
    document.append(name);
    document.append(nameEnd, int(sizeof nameEnd) + literal);
    if (!args.isEmpty()) {
        document.append(paramsOpen, int(sizeof paramsOpen) + literal);
        for (const QByteArray &param : qAsConst(params)) {
            document.append(paramOpen, int(sizeof paramOpen) + literal);
            document.append(param);
            document.append(paramClose, int(sizeof paramClose) + literal);
        }
        document.append(paramsClose, int(sizeof paramsClose) + literal);
    }
    document.append(tail, int(sizeof tail) + literal);
    return document;
}

} // namespace Tolvex
