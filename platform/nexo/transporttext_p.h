// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef NEXO_TRANSPORTTEXT_P_H
#define NEXO_TRANSPORTTEXT_P_H

#include <Parlo/parlo.h>

// The transport's texts are the client library's own messages, translated in its catalogue.
// xgettext finds them by these two names (po/extract.sh): keep the text a literal.

// Marks a text kept for later, where it is handed to transportText() as a variable.
#define NEXO_TEXT(text) text

namespace Nexo {

inline Parlo transportText(const char *text)
{
    return parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, text);
}

} // namespace Nexo

#endif
