#ifndef TOLVEXCLIENT_BATCH_H
#define TOLVEXCLIENT_BATCH_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QString>
#include <QtCore/QVariant>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace Tolvex {

class BatchPrivate;
class Client;
class Query;

// Calls gathered on one client and posted together, as one system.multicall request,
// by send(). Each call keeps a Query of its own, a child of the client like every call's:
// it emits exactly one outcome (its values, or the fault the server gave for that call
// or for the whole batch), then finished(), and is deleted afterwards.
//
//     Tolvex::Batch batch(&client);
//     Tolvex::Query *sum = batch.add(QStringLiteral("add"), {2, 3});
//     connect(sum, &Tolvex::Query::message, this, [](const QVariantList &values) { ... });
//     batch.add(QStringLiteral("echo"), {QStringLiteral("x")}, this, SLOT(onMessage(QVariantList,QVariant)),
//               this, SLOT(onFault(int,QString,QVariant)));
//     batch.send();
//
// A batch may be used again after send(). Calls still in it when it is destroyed end
// with fault 113 (cancelled), sent nowhere.
class TOLVEXCLIENT_EXPORT Batch
{
public:
    explicit Batch(Client *client);
    ~Batch();

    // Adds a call; its outcome comes from the returned query, once send() has run.
    // Null when the client is gone.
    Query *add(const QString &method, const QVariantList &args = QVariantList(), const QVariant &id = QVariant());
    // Adds a call whose outcome goes to the named receivers, as Client::call does.
    void add(const QString &method, const QVariantList &args, QObject *msgObj, const char *messageSlot,
             QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());

    // Calls added since the last send().
    int size() const;
    bool isEmpty() const;

    // Posts the calls added so far as one request and empties the batch; nothing is
    // posted for an empty one. A call whose arguments cannot be encoded ends on its own
    // with fault 112 and is left out of the request.
    void send();

private:
    Q_DISABLE_COPY(Batch)
    BatchPrivate *const d;
};

} // namespace Tolvex

#endif
