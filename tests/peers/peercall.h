// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_PEERCALL_H
#define TOLVEX_PEERCALL_H

#include "outcomes.h"

#include <TolvexClient/client.h>

#include <QtCore/QProcess>
#include <QtTest/QtTest>

// One call through a client, waited for; the outcome, or a fault -1000 if none came.
inline Outcomes::Outcome callAndWait(Tolvex::Client &client, const QString &method, const QVariantList &args)
{
    Outcomes receiver;
    client.call(method, args, &receiver, SLOT(onMessage(QVariantList, QVariant)), &receiver,
                SLOT(onFault(int, QString, QVariant)), QVariant(QStringLiteral("peer")));
    if (!QTest::qWaitFor([&] { return !receiver.outcomes.isEmpty(); }, 30000))
        return {false, {}, -1000, QStringLiteral("no outcome"), {}};
    QTest::qWait(20); // a second outcome would be a fault of its own
    if (receiver.outcomes.size() != 1)
        return {false, {}, -1000, QStringLiteral("%1 outcomes").arg(receiver.outcomes.size()), {}};
    return receiver.outcomes.first();
}

// Starts a helper process that prints one line once it serves; that line, or empty.
inline QByteArray startPeer(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QByteArray();
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || !process.waitForReadyRead(30000))
            return QByteArray();
    }
    return process.readLine().trimmed();
}

#endif
