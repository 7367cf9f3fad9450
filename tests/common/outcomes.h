// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_OUTCOMES_H
#define TOLVEX_OUTCOMES_H

#include <TolvexClient/query.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVariant>

// The receiver an application would write: every outcome (and, for the queries it
// watches, every finished notice) in arrival order, with the thread it arrived in.
class Outcomes : public QObject
{
    Q_OBJECT
public:
    struct Outcome {
        bool isMessage;
        QVariantList values;
        int code;
        QString text;
        QVariant id;
        QThread *thread = nullptr;
    };
    QList<Outcome> outcomes;
    QAtomicInt count; // of outcomes; readable from other threads
    int finished = 0;

    void watch(Tolvex::Query *query)
    {
        connect(query, &Tolvex::Query::message, this, &Outcomes::onMessage);
        connect(query, &Tolvex::Query::fault, this, &Outcomes::onFault);
        connect(query, &Tolvex::Query::finished, this, &Outcomes::onFinished);
    }

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id)
    {
        outcomes.append({true, values, 0, {}, id, QThread::currentThread()});
        count.ref();
    }
    void onFault(int code, const QString &text, const QVariant &id)
    {
        outcomes.append({false, {}, code, text, id, QThread::currentThread()});
        count.ref();
    }
    void onFinished(Tolvex::Query *) { ++finished; }
};

#endif
