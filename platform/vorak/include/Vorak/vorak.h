#ifndef VORAK_VORAK_H
#define VORAK_VORAK_H

#include <QtCore/QObject>
#include <QtCore/QString>

#if defined(VORAK_BUILDING)
#  define VORAK_EXPORT Q_DECL_EXPORT
#else
#  define VORAK_EXPORT Q_DECL_IMPORT
#endif

// Base of asynchronous jobs. A job starts by itself from the event loop, reports once
// through result(), and deletes itself (deleteLater) after its result or a kill.
class VORAK_EXPORT Vorak : public QObject
{
    Q_OBJECT

public:
    enum KillVerbosity {
        Quietly = 0,    // stop without emitting result()
        EmitResult = 1, // stop and emit result() with error KilledJobError
    };
    Q_ENUM(KillVerbosity)

    enum { NoError = 0, KilledJobError = 1, UserDefinedError = 100 };

    explicit Vorak(QObject *parent = nullptr);
    ~Vorak() override;

    int error() const;
    virtual QString errorMessage() const;

    // Returns false when the job had already finished.
    bool kill(KillVerbosity verbosity = Quietly);

Q_SIGNALS:
    void result(Vorak *job);

protected:
    void setError(int errorCode);
    void setErrorText(const QString &text);
    QString errorText() const;
    // Emits result() once and schedules the job's deletion.
    void emitResult();
    bool isFinished() const;
    // Stops the job's work; called by kill() before the job is disposed of.
    virtual bool doKill();

private:
    class Private;
    Private *const d;
};

#endif
