// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_CURLERRORS_P_H
#define NEXO_CURLERRORS_P_H

#include <Nexo/nexo.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <curl/curl.h>

namespace Nexo {

// The usual reason phrase of an HTTP status, for a status line that brought none.
QByteArray standardReason(long status);

// The job's error code and text for a transfer that libcurl ended with `code`; `url` is
// the one to show and `detail` libcurl's own words.
void describeCurlFailure(CURLcode code, const QString &url, const QString &detail, int *error, QString *text);

} // namespace Nexo

#endif
