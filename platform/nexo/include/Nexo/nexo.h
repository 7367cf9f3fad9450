#ifndef NEXO_NEXO_H
#define NEXO_NEXO_H

#include <Vorak/vorak.h>

#include <QtCore/QByteArray>
#include <QtCore/QFlags>
#include <QtCore/QUrl>

#include <functional>

#if defined(NEXO_BUILDING)
#  define NEXO_EXPORT Q_DECL_EXPORT
#else
#  define NEXO_EXPORT Q_DECL_IMPORT
#endif

namespace Nexo {

enum JobFlag {
    DefaultFlags = 0,
    HideProgressInfo = 1, // no progress reporting; jobs of this library never report any
};
Q_DECLARE_FLAGS(JobFlags, JobFlag)

// Error codes of transfer jobs. All are 100 or more, apart from the client library's own codes.
enum Error {
    ErrorUnsupportedUrl = 100,   // empty URL, or a scheme other than http and https
    ErrorCouldNotConnect = 101,  // refused or unreachable
    ErrorUnknownHost = 102,
    ErrorTimeout = 103,
    ErrorSsl = 104,              // TLS handshake or certificate verification failed
    ErrorAuthentication = 105,   // credentials refused, or no acceptable challenge
    ErrorHttpStatus = 106,       // any status other than 2xx
    ErrorRedirect = 107,         // a redirect that is not followed
    ErrorConnectionBroken = 108, // the connection broke or the body was malformed
    ErrorTooLarge = 109,         // inflated body past its bound
    ErrorInternal = 110,         // anything else the transport reports
};

class NEXO_EXPORT Job : public Vorak
{
    Q_OBJECT

public:
    ~Job() override;

    // A later value for the same key replaces the earlier one.
    void addMetaData(const QString &key, const QString &value);
    QString queryMetaData(const QString &key) const;

Q_SIGNALS:
    void data(Nexo::Job *job, const QByteArray &data);

protected:
    explicit Job(QObject *parent = nullptr);

private:
    class Private;
    Private *const d;
};

// Makes an HTTP POST job; it starts once control returns to the event loop.
NEXO_EXPORT Job *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags = DefaultFlags);

// Test seam: replaces how http_post makes jobs; an empty function restores the default.
using JobFactory = std::function<Job *(const QUrl &, const QByteArray &, JobFlags)>;
NEXO_EXPORT void setJobFactory(const JobFactory &factory);

} // namespace Nexo

Q_DECLARE_OPERATORS_FOR_FLAGS(Nexo::JobFlags)

#endif
