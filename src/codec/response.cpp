// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decode: classify a response document and turn it into a Result.
#include "query_p.h"
#include "valuerules_p.h"

namespace Tolvex {

Result::Result()
    : m_success(false)
    , m_errorCode(-1)
{
}

bool Result::success() const
{
    return m_success;
}

int Result::errorCode() const
{
    return m_errorCode;
}

QString Result::errorString() const
{
    return m_errorString;
}

QList<QVariant> Result::data() const
{
    return m_data;
}

namespace {

// The document element's first child node, whatever its kind, decides the kind of
// response; a comment there makes it neither.
QString responseKind(const QDomDocument &document)
{
    return document.documentElement().firstChild().toElement().tagName().toLower();
}

} // namespace

bool QueryPrivate::isMessageResponse(const QDomDocument &document)
{
    return responseKind(document) == QLatin1String("params");
}

bool QueryPrivate::isFaultResponse(const QDomDocument &document)
{
    return responseKind(document) == QLatin1String("fault");
}

Result QueryPrivate::parseMessageResponse(const QDomDocument &document)
{
    return parseMessageResponse(document, Extensions::Off);
}

Result QueryPrivate::parseMessageResponse(const QDomDocument &document, Extensions extensions)
{
    Result result;
    result.m_success = true;
    const QDomNode params = document.documentElement().firstChild();
    for (QDomNode param = params.firstChild(); !param.isNull(); param = param.nextSibling())
        result.m_data.append(demarshal(param.firstChild().toElement(), extensions));
    return result;
}

Result QueryPrivate::parseFaultResponse(const QDomDocument &document)
{
    return parseFaultResponse(document, Extensions::Off);
}

Result QueryPrivate::parseFaultResponse(const QDomDocument &document, Extensions extensions)
{
    Result result;
    const QDomNode fault = document.documentElement().firstChild();
    ValueRules::readFault(demarshal(fault.firstChild().toElement(), extensions), &result.m_errorCode,
                          &result.m_errorString);
    return result;
}

} // namespace Tolvex
