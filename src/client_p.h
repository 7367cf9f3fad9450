#ifndef TOLVEXCLIENT_CLIENT_P_H
#define TOLVEXCLIENT_CLIENT_P_H

#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

class ClientPrivate
{
public:
    ClientPrivate();

    TOLVEXCLIENT_EXPORT void queryFinished(Tolvex::Query *query);
    // The pairs every call hands its job, made again only after a setting has changed.
    const QMap<QString, QString> &jobMetaData();

    QUrl url;
    QString userAgent;
    bool digestAuthEnabled;
    int timeout = 0;
    qint64 maximumResponseSize;
    int maximumConnectionsPerHost = 0;
    QList<Tolvex::Query *> pendingQueries;
    QMap<QString, QString> metaData; // valid while metaDataStale is false
    bool metaDataStale = true;
};

#endif
