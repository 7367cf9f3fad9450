// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "receiver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

Receiver::Receiver(int expected, QObject *parent)
    : QObject(parent)
    , m_pending(expected)
{
}

void Receiver::onMessage(const QVariantList &result, const QVariant &id)
{
    // id is whatever was given to call(); it tells concurrent calls apart.
    qInfo().noquote() << id.toString() << "returned" << result.value(0).toString();
    done();
}

void Receiver::onFault(int code, const QString &text, const QVariant &id)
{
    qInfo().noquote() << id.toString() << "failed with fault" << code << text;
    ++m_failures;
    done();
}

void Receiver::done()
{
    if (--m_pending == 0)
        QCoreApplication::quit();
}
