// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Nexo/nexo.h>

#include "curljob_p.h"
#include "curlmulti_p.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QPair>
#include <QtCore/QVarLengthArray>
#include <QtCore/QMutex>

namespace Nexo {

namespace {

// Shared by all threads: the functions below hold the mutex while they read or write a field, and
// hand out copies rather than references.
struct Settings
{
    QMutex mutex;
    JobFactory factory;
    QString caFile;
};

Settings &settings()
{
    // Built on the first call, which C++11 makes safe even when several threads arrive at once.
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
    // A handful of pairs per job: a search through them is cheaper than a map.
    MetaData metaData;
    DataReceiver dataReceiver = nullptr;
    void *dataContext = nullptr;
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
    // Replacing the value in place keeps the key's first position: setting A=1, B=2, A=3 leaves
    // A=3, B=2.
    for (auto &pair : d->metaData) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    d->metaData.append(qMakePair(key, value));
}

qint64 Job::announcedSize() const
{
    return -1;
}

QString Job::queryMetaData(const QString &key) const
{
    for (const auto &pair : d->metaData) {
        if (pair.first == key)
            return pair.second;
    }
    // An absent key gives a null string, which isEmpty() cannot tell from a key stored with an
    // empty value; metaDataKeys() can.
    return QString();
}

QStringList Job::metaDataKeys() const
{
    QStringList keys;
    keys.reserve(d->metaData.size());
    for (const auto &pair : d->metaData)
        keys.append(pair.first);
    return keys;
}

const Job::MetaData &Job::metaData() const
{
    return d->metaData;
}

qint64 Job::expectedSize() const
{
    return -1;
}

void Job::setDataReceiver(DataReceiver receiver, void *context)
{
    d->dataReceiver = receiver;
    d->dataContext = receiver ? context : nullptr;
}

void Job::dropReceivers()
{
    setDataReceiver(nullptr, nullptr);
}

void Job::emitData(const QByteArray &piece)
{
    // The receiver runs before the signal, and the job is used again afterwards, so a receiver
    // must not delete it directly.
    if (d->dataReceiver)
        d->dataReceiver(d->dataContext, this, piece);
    Q_EMIT data(this, piece);
}

Job *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags)
{
    // The factory is copied under the lock and called after its release. QMutex is not recursive,
    // so a factory that itself calls http_post() or setJobFactory() would otherwise deadlock.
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

void setMaximumConnectionsPerHost(int connections)
{
    CurlMulti::current()->pool().setHostCap(connections);
}

int maximumConnectionsPerHost()
{
    return CurlMulti::current()->pool().hostCap();
}

bool isReservedHeader(const QByteArray &name)
{
    for (const char *reserved : {"content-type", "content-length", "host", "transfer-encoding"}) {
        // Compares up to the first NUL, ignoring ASCII case, so "HOST" matches "host".
        if (qstricmp(name.constData(), reserved) == 0)
            return true;
    }
    return false;
}

quint64 openCookieSession()
{
    // One atomic counter serves all threads, so two threads never get the same number although
    // each opens the session in its own pool. The first number is 1.
    static QAtomicInteger<quint64> last;
    const quint64 session = ++last;
    CurlMulti::current()->pool().cookies().open(session);
    return session;
}

void closeCookieSession(quint64 session)
{
    CurlMulti::current()->pool().cookies().close(session);
}

} // namespace Nexo
