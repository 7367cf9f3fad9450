// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef RECEIVER_H
#define RECEIVER_H

#include <QtCore/QObject>
#include <QtCore/QVariant>

// Receives the outcome of calls: exactly one of the two slots runs per call.
class Receiver : public QObject
{
    Q_OBJECT

public:
    explicit Receiver(int expected, QObject *parent = nullptr);

    int failures() const { return m_failures; }

public Q_SLOTS:
    void onMessage(const QVariantList &result, const QVariant &id);
    void onFault(int code, const QString &text, const QVariant &id);

private:
    void done();

    int m_pending;
    int m_failures = 0;
};

#endif
