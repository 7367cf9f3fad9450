// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "TolvexClient/tolvexclient_log.h"

// Created on first use; the function-local static makes concurrent first calls safe.
// Debug is off by default, info and above on, unless logging rules say otherwise.
const QLoggingCategory &TOLVEXCLIENT_LOG()
{
    static const QLoggingCategory category("orvo.tolvexclient", QtInfoMsg);
    return category;
}
