// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_CLIENT_P_H
#define TOLVEXCLIENT_CLIENT_P_H

#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include "memberlookup_p.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtCore/QVector>

class ClientPrivate
{
public:
    ClientPrivate();

    static ClientPrivate *get(Tolvex::Client *client) { return client->d; }

    TOLVEXCLIENT_EXPORT void queryFinished(Tolvex::Query *query);
    // The pairs every call hands its job, made again only after a setting has changed.
    const QMap<QString, QString> &jobMetaData();
    // call() and query() alike: the warning for an empty URL and the query made; then the
    // query recorded and started.
    Tolvex::Query *createQuery(Tolvex::Client *client, const QString &method, const QVariant &id);
    void startQuery(Tolvex::Query *query, const QString &method, const QVariantList &args);
    // Records a query created as the client's child as one of its calls: pending until
    // finished(), deleted after it, with the client's settings for its values.
    void adopt(Tolvex::Query *query);

    QUrl url;
    QString userAgent;
    bool digestAuthEnabled;
    int timeout = 0;
    qint64 maximumResponseSize;
    int maximumConnectionsPerHost = 0;
    QVector<QPair<QByteArray, QByteArray>> rawHeaders; // names unique in any letter case
    quint64 cookieSession = 0; // 0: cookies off
    bool compressionEnabled = false;
    bool extensionsEnabled = false;
    QList<Tolvex::Query *> pendingQueries;
    QMap<QString, QString> metaData; // valid while metaDataStale is false
    bool metaDataStale = true;
    Tolvex::MemberLookup members; // the receivers' members of message() and fault()
};

#endif
