#ifndef TOLVEXCLIENT_QUERY_H
#define TOLVEXCLIENT_QUERY_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

QT_BEGIN_NAMESPACE
class QDebug;
QT_END_NAMESPACE

class Vorak;
namespace Nexo {
class Job;
}

namespace Tolvex {

class QueryPrivate;

// The parsed outcome of one response. Only QueryPrivate's parse operations fill it.
class TOLVEXCLIENT_EXPORT Result
{
public:
    Result();

    bool success() const;
    int errorCode() const;
    QString errorString() const;
    QList<QVariant> data() const;

private:
    friend class QueryPrivate;

    bool m_success;
    int m_errorCode;
    QString m_errorString;
    QList<QVariant> m_data;
};

#ifndef QT_NO_DEBUG_STREAM
// Writes every field, for logs: Tolvex::Result(success: true, errorCode: -1, errorString: "", data: (...)).
TOLVEXCLIENT_EXPORT QDebug operator<<(QDebug debug, const Result &result);
#endif

// One XML-RPC call in flight: emits exactly one of message() or fault(), then finished().
class TOLVEXCLIENT_EXPORT Query : public QObject
{
    Q_OBJECT

public:
    static Query *create(const QVariant &id, QObject *parent);

    Query(const QVariant &id, QObject *parent);
    ~Query() override;

    // Ends the call at once: fault 113 (CallCancelled), then finished(). Does nothing
    // once the outcome has been delivered.
    void abort();
    // For this call alone, set before control returns to the event loop after the call
    // started (or before call()). A deadline in milliseconds from the start of the call,
    // replacing the client's (0: none), with fault 103 when it passes.
    void setTimeout(int msecs);
    // A header for this call, as Client::setRawHeader; it replaces the client's header of
    // the same name, and an empty value keeps that one from being sent.
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    // Response bytes received so far, and the size the server announced (-1: not known).
    qint64 bytesReceived() const;
    qint64 bytesExpected() const;

public Q_SLOTS:
    void call(const QUrl &server, const QString &method, const QVariantList &args,
              const QMap<QString, QString> &jobMetaData);

Q_SIGNALS:
    void message(const QVariantList &result, const QVariant &id);
    void fault(int errCode, const QString &errString, const QVariant &id);
    void finished(Query *query);

private:
    friend class QueryPrivate;
    QueryPrivate *const d;

    Q_PRIVATE_SLOT(d, void slotData(Nexo::Job *, const QByteArray &))
    Q_PRIVATE_SLOT(d, void slotResult(Vorak *))
};

} // namespace Tolvex

#endif
