#ifndef TOLVEXCLIENT_CLIENT_H
#define TOLVEXCLIENT_CLIENT_H

#include <TolvexClient/tolvexclient_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

class ClientPrivate;

namespace Tolvex {

class Query;

// One XML-RPC endpoint. Each call() creates a Query as a child of the client and
// delivers its outcome to the named receivers, together with the caller's id.
class TOLVEXCLIENT_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(QObject *parent = nullptr);
    explicit Client(const QUrl &url, QObject *parent = nullptr);
    ~Client() override;

    QUrl url() const;
    void setUrl(const QUrl &url);

    QString userAgent() const;
    void setUserAgent(const QString &userAgent);

    bool isDigestAuthEnabled() const;
    void setDigestAuthEnabled(bool enabled);

    // Limits on calls made afterwards; the defaults change nothing a call hands over.
    // Whole-call deadline in milliseconds, from call() to the outcome (fault 103); 0: none.
    int timeout() const;
    void setTimeout(int msecs);
    // Largest response body accepted (fault 109); below 1 restores the default.
    qint64 maximumResponseSize() const;
    void setMaximumResponseSize(qint64 bytes);
    // Connections to the server at once, further calls waiting for a free one;
    // 0 (the default): the transfer library's setting for the calling thread.
    int maximumConnectionsPerHost() const;
    void setMaximumConnectionsPerHost(int connections);

    // A request header sent with every call made afterwards; an empty value removes it.
    // Names are matched in any letter case. Content-Type, Content-Length, Host and
    // Transfer-Encoding are the transport's own: setting one only writes a warning. A CR,
    // LF or NUL in name or value (or a name that is no header token) fails each call with
    // fault 111 (BadMetaData).
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    QByteArray rawHeader(const QByteArray &name) const;
    // Cookies the server sets are kept for this client alone, in memory, and sent back on
    // its later calls; turning it off forgets them. Off by default. The store belongs to
    // the thread the setting is made in, the client's own.
    bool isCookiesEnabled() const;
    void setCookiesEnabled(bool enabled);
    // Asks for gzip or deflate ("Accept-Encoding: gzip, deflate"); the inflated bytes count
    // against maximumResponseSize(). Off by default.
    bool isCompressionEnabled() const;
    void setCompressionEnabled(bool enabled);

    // Starts a call as call() does and returns it: connect to its message(), fault() and
    // finished() signals (lambdas included) before control returns to the event loop.
    // The query belongs to the client and is deleted after finished().
    Query *query(const QString &method, const QVariantList &args = {}, const QVariant &id = {});
    // The common extensions nil and i8 (and their ex: forms), both ways, for calls made
    // afterwards; off by default. On, <nil/> arrives as QVariant::fromValue(nullptr) and
    // <i8> as qlonglong, and a null or invalid argument goes out as <nil/>, a qlonglong
    // or qulonglong within 64 signed bits as <i8>. Off, the server must not send them
    // (they arrive as invalid variants, with a warning) and such arguments end the call
    // with fault 112.
    bool isExtensionsEnabled() const;
    void setExtensionsEnabled(bool enabled);

public Q_SLOTS:
    void call(const QString &method, const QVariantList &args, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    void call(const QString &method, const QVariant &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    void call(const QString &method, int arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    void call(const QString &method, bool arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    void call(const QString &method, double arg, QObject *msgObj, const char *messageSlot,
              QObject *faultObj, const char *faultSlot, const QVariant &id = QVariant());
    void call(const QString &method, const QString &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    void call(const QString &method, const QByteArray &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    void call(const QString &method, const QDateTime &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());
    void call(const QString &method, const QStringList &arg, QObject *msgObj,
              const char *messageSlot, QObject *faultObj, const char *faultSlot,
              const QVariant &id = QVariant());

private:
    friend class ::ClientPrivate;
    ClientPrivate *const d;

    Q_PRIVATE_SLOT(d, void queryFinished(Query *))
};

} // namespace Tolvex

#endif
