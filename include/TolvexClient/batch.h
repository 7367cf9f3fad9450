// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_BATCH_H
#define TOLVEXCLIENT_BATCH_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QString>
#include <QtCore/QVariant>

/**
 * \file batch.h
 * \brief Tolvex::Batch: calls posted together as one system.multicall request.
 */

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace Tolvex {

class BatchPrivate;
class Client;
class Query;

/**
 * \class Tolvex::Batch batch.h <TolvexClient/batch.h>
 * \brief Calls gathered on one client and posted together, as one system.multicall request.
 *
 * send() posts them. Each call keeps a Query of its own, a child of the client like every
 * call's: it emits exactly one outcome (its values, or the fault the server gave for that
 * call or for the whole batch), then Query::finished(), and is deleted afterwards.
 *
 * \code{.cpp}
 * Tolvex::Batch batch(&client);
 * Tolvex::Query *sum = batch.add(QStringLiteral("add"), {2, 3});
 * connect(sum, &Tolvex::Query::message, this, [](const QVariantList &values) { ... });
 * batch.add(QStringLiteral("echo"), {QStringLiteral("x")}, this, SLOT(onMessage(QVariantList,QVariant)),
 *           this, SLOT(onFault(int,QString,QVariant)));
 * batch.send();
 * \endcode
 *
 * An answer that does not fit the batch ends each call it leaves without an answer of its
 * own with fault FaultCode::BatchResponseMalformed (114). A batch may be used again after
 * send(). Calls still in it when it is destroyed end with fault FaultCode::CallCancelled
 * (113), sent nowhere.
 */
class TOLVEXCLIENT_EXPORT Batch
{
public:
    /**
     * \brief An empty batch for the calls of \a client.
     * \param client the client whose server, settings and queries the calls use; not owned
     */
    explicit Batch(Client *client);
    /**
     * \brief Ends the calls not yet sent with fault FaultCode::CallCancelled (113).
     */
    ~Batch();

    /**
     * \brief Adds a call; its outcome comes from the returned query once send() has run.
     * \param method the remote method's name
     * \param args the arguments, each one parameter of the call, in order
     * \param id handed back with the outcome unchanged
     * \return the call's query, owned by the client and deleted after Query::finished();
     *         null when the client is gone
     */
    Query *add(const QString &method, const QVariantList &args = QVariantList(), const QVariant &id = QVariant());
    /**
     * \brief Adds a call whose outcome goes to the named receivers, as Client::call() does.
     * \param method the remote method's name
     * \param args the arguments, each one parameter of the call, in order
     * \param msgObj the receiver of the returned values
     * \param messageSlot its slot, taking (const QVariantList &, const QVariant &)
     * \param faultObj the receiver of a fault
     * \param faultSlot its slot, taking (int, const QString &, const QVariant &)
     * \param id handed back with the outcome unchanged
     */
    void add(const QString &method, const QVariantList &args, QObject *msgObj, const char *messageSlot,
             QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());

    /**
     * \brief The calls added since the last send().
     * \return their number
     */
    int size() const;
    /**
     * \brief Whether no call was added since the last send().
     * \return true when size() is 0
     */
    bool isEmpty() const;

    /**
     * \brief Posts the calls added so far as one request and empties the batch.
     *
     * Nothing is posted for an empty batch. A call whose arguments cannot be encoded ends on
     * its own with fault FaultCode::ArgumentNotEncodable (112) and is left out of the request.
     */
    void send();

private:
    Q_DISABLE_COPY(Batch)
    BatchPrivate *const d;
};

} // namespace Tolvex

#endif
