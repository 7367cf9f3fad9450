#include <Nexo/nexo.h>

#include "curltransfer_p.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>

namespace Nexo {

namespace {

struct Settings
{
    QMutex mutex;
    JobFactory factory;
    QString caFile;
};

Settings &settings()
{
    static Settings instance;
    return instance;
}

} // namespace

QString caCertificatesFile()
{
    Settings &s = settings();
    QMutexLocker locker(&s.mutex);
    return s.caFile;
}

class Job::Private
{
public:
    QMap<QString, QString> metaData;
};

Job::Job(QObject *parent)
    : Vorak(parent)
    , d(new Private)
{
}

Job::~Job()
{
    delete d;
}

void Job::addMetaData(const QString &key, const QString &value)
{
    d->metaData.insert(key, value);
}

QString Job::queryMetaData(const QString &key) const
{
    return d->metaData.value(key);
}

void Job::emitData(const QByteArray &piece)
{
    Q_EMIT data(this, piece);
}

Job *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags)
{
    JobFactory factory;
    {
        Settings &s = settings();
        QMutexLocker locker(&s.mutex);
        factory = s.factory;
    }
    if (factory)
        return factory(url, postData, flags);
    return new CurlJob(url, postData);
}

void setJobFactory(const JobFactory &factory)
{
    Settings &s = settings();
    QMutexLocker locker(&s.mutex);
    s.factory = factory;
}

void setCaCertificatesFile(const QString &fileName)
{
    Settings &s = settings();
    QMutexLocker locker(&s.mutex);
    s.caFile = fileName;
}

} // namespace Nexo
