/*
 * Gathers what queries report through their signals into one list, so that messages and faults can
 * be counted and compared alike. The finished counter and the list are never reset here, so
 * whoever reuses a receiver clears both first.
 */
#ifndef TOLVEX_OUTCOMES_H
#define TOLVEX_OUTCOMES_H

#include <TolvexClient/query.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>

// Every outcome and finished notice of the queries it watches, in arrival order.
class Outcomes : public QObject
{
    Q_OBJECT
public:
    struct Outcome {
        // Tells which fields count: a message leaves code at 0 and text empty, a fault leaves
        // values empty.
        bool isMessage;
        QVariantList values;
        int code;
        QString text;
        QVariant id;
    };
    QList<Outcome> outcomes;
    int finished = 0;

    void watch(Tolvex::Query *query)
    {
        connect(query, &Tolvex::Query::message, this, &Outcomes::onMessage);
        connect(query, &Tolvex::Query::fault, this, &Outcomes::onFault);
        connect(query, &Tolvex::Query::finished, this, &Outcomes::onFinished);
    }

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id) { outcomes.append({true, values, 0, {}, id}); }
    void onFault(int code, const QString &text, const QVariant &id) { outcomes.append({false, {}, code, text, id}); }
    void onFinished(Tolvex::Query *) { ++finished; }
};

#endif
