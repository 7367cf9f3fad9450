// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Vorak/vorak.h>

#include <Parlo/parlo.h>
#include <Vorak/deferreddeletion.h>

class Vorak::Private
{
public:
    int error = NoError;
    QString errorText;
    bool finished = false;
    ResultReceiver receiver = nullptr;
    void *receiverContext = nullptr;
    bool deletionAdded = false; // to DeferredDeletion, which the destructor tells

    // Once, whichever of a quiet kill and the result comes first.
    void scheduleDeletion(Vorak *job)
    {
        deletionAdded = true;
        DeferredDeletion::addTracked(job);
    }
};

Vorak::Vorak(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

Vorak::~Vorak()
{
    if (d->deletionAdded)
        DeferredDeletion::forget(this);
    delete d;
}

int Vorak::error() const
{
    return d->error;
}

QString Vorak::errorMessage() const
{
    if (d->error != NoError && d->errorText.isEmpty())
        return d->error == KilledJobError ? parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "The job was killed").toString()
                                          : parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "Job failed with error %1").subs(d->error).toString();
    return d->errorText;
}

bool Vorak::kill(KillVerbosity verbosity)
{
    if (verbosity == Quietly) {
        setResultReceiver(nullptr, nullptr);
        dropReceivers();
    }
    if (d->finished)
        return false;
    if (!doKill())
        return false;
    if (verbosity == EmitResult) {
        d->error = KilledJobError;
        d->errorText = parlod(TOLVEXCLIENT_TRANSLATION_DOMAIN, "The job was killed").toString();
        emitResult();
    } else {
        d->finished = true;
        d->scheduleDeletion(this);
    }
    return true;
}

void Vorak::setResultReceiver(ResultReceiver receiver, void *context)
{
    d->receiver = receiver;
    d->receiverContext = receiver ? context : nullptr;
}

// Once reported (or killed), the outcome stays as it was.
void Vorak::setError(int errorCode)
{
    if (!d->finished)
        d->error = errorCode;
}

void Vorak::setErrorText(const QString &text)
{
    if (!d->finished)
        d->errorText = text;
}

QString Vorak::errorText() const
{
    return d->errorText;
}

void Vorak::emitResult()
{
    if (d->finished)
        return;
    d->finished = true;
    // Scheduled first, so that nothing of the job is touched after the emission:
    // a receiver may run a nested event loop or, against the rules, delete the job.
    // Batched: a busy thread ends many jobs in one pass of its event loop.
    d->scheduleDeletion(this);
    if (d->receiver)
        d->receiver(d->receiverContext, this);
    Q_EMIT result(this);
}

bool Vorak::isFinished() const
{
    return d->finished;
}

bool Vorak::doKill()
{
    return true;
}

void Vorak::dropReceivers()
{
}
