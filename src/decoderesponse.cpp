// Decode: a whole response body to the outcome of the call.
#include "query_p.h"

#include <Parlo/parlo.h>

namespace Tolvex {

// Parses the body into a DOM document, hands it to the message or fault parser by its shape, and
// turns anything else into a Result with an error code and translated text.
static const char translationDomain[] = "libtolvexclient5";

Result QueryPrivate::decodeResponse(const QByteArray &body, bool *wellFormed)
{
    QDomDocument document;
    QString errorMessage;
    int errorLine = 0;
    int errorColumn = 0;
    const bool parsed = setResponseContent(&document, body, &errorMessage, &errorLine, &errorColumn);
    // Set before any return; it reports the XML parse alone, so an unrecognised document still
    // gives true.
    if (wellFormed)
        *wellFormed = parsed;

    if (!parsed) {
        Result result;
        result.m_errorCode = -1;
        result.m_errorString = parlod(translationDomain, "Received invalid XML markup: %1 at %2:%3")
                                   .subs(errorMessage)
                                   .subs(errorLine)
                                   .subs(errorColumn)
                                   .toString();
        return result;
    }
    if (isMessageResponse(document))
        return parseMessageResponse(document);
    if (isFaultResponse(document))
        return parseFaultResponse(document);

    // Well-formed XML of neither kind gets 1, apart from the -1 of a failed parse.
    Result result;
    result.m_errorCode = 1;
    result.m_errorString = parlod(translationDomain, "Unknown type of XML markup received").toString();
    return result;
}

} // namespace Tolvex
