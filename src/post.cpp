// Post: render the request and hand it to a transfer job.
#include "query_p.h"

#include <TolvexClient/tolvexclient_log.h>

#include <Nexo/nexo.h>

namespace Tolvex {

void Query::call(const QUrl &server, const QString &method, const QVariantList &args,
                 const QMap<QString, QString> &jobMetaData)
{
    Nexo::Job *job = Nexo::http_post(server, QueryPrivate::markupCall(method, args), Nexo::HideProgressInfo);
    if (!job) {
        // Never show a password from the URL's user info.
        qCWarning(TOLVEXCLIENT_LOG) << "Unable to create Nexo job for" << server.url(QUrl::RemovePassword);
        return;
    }

    job->addMetaData(QStringLiteral("content-type"), QStringLiteral("Content-Type: text/xml; charset=utf-8"));
    job->addMetaData(QStringLiteral("ConnectTimeout"), QStringLiteral("50"));
    for (auto it = jobMetaData.cbegin(), end = jobMetaData.cend(); it != end; ++it)
        job->addMetaData(it.key(), it.value());

    // Texts already in normalised form: connect() then finds them on its first lookup.
    connect(job, SIGNAL(data(Nexo::Job*,QByteArray)), this, SLOT(slotData(Nexo::Job*,QByteArray)));
    connect(job, SIGNAL(result(Vorak*)), this, SLOT(slotResult(Vorak*)));
    d->pendingJobs.append(job);
}

} // namespace Tolvex
