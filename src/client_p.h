#ifndef TOLVEXCLIENT_CLIENT_P_H
#define TOLVEXCLIENT_CLIENT_P_H

#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

class ClientPrivate
{
public:
    ClientPrivate();

    TOLVEXCLIENT_EXPORT void queryFinished(Tolvex::Query *query);

    QUrl url;
    QString userAgent;
    bool digestAuthEnabled;
    QList<Tolvex::Query *> pendingQueries;
};

#endif
