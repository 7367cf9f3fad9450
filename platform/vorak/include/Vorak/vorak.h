// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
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
// Nobody else deletes a job. A job belongs to the thread that made it.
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

    // 0 when the job succeeded (or has not finished yet).
    int error() const;
    // Readable text of the error; empty while error() is 0.
    virtual QString errorMessage() const;

    // Stops the job. With Quietly nothing is emitted afterwards; with EmitResult the
    // job reports KilledJobError. Either way the job then deletes itself.
    // Returns false when the job had already finished or could not be stopped.
    bool kill(KillVerbosity verbosity = Quietly);

    // Told of the result just before result() is emitted, as a receiver connected first
    // would be, without the cost of a connection: for the job's maker, which hears every
    // result of its jobs. At most one; null removes it. A quiet kill removes it as well,
    // whether or not the job agrees to stop, so that its maker may go away after one.
    using ResultReceiver = void (*)(void *context, Vorak *job);
    void setResultReceiver(ResultReceiver receiver, void *context);

Q_SIGNALS:
    // Emitted exactly once per job (never after a quiet kill).
    void result(Vorak *job);

protected:
    // Both are ignored once the job has finished: a reported outcome stays as it was.
    void setError(int errorCode);
    void setErrorText(const QString &text);
    QString errorText() const;
    // Emits result() once and schedules the job's deletion. A second call does nothing.
    void emitResult();
    // True once the result was emitted or the job was killed.
    bool isFinished() const;
    // Stops the job's work; called by kill() before the job is disposed of.
    // Returning false refuses the kill. The default stops nothing and agrees.
    virtual bool doKill();
    // A quiet kill's dropping of the maker's receivers: for those a subclass adds to the
    // result receiver. Called whether or not the job agrees to stop.
    virtual void dropReceivers();

private:
    class Private;
    Private *const d;
};

#endif
