// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef SCRIPTEDJOB_H
#define SCRIPTEDJOB_H

#include <Nexo/nexo.h>

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

// A transfer job that plays a script from the event loop: the pieces of a body,
// then an error (or success). Stands in for the network where timing and errors
// must be exact.
class ScriptedJob : public Nexo::Job
{
    Q_OBJECT

public:
    struct Script {
        QList<QByteArray> pieces;
        int error = 0;
        QString errorText;
        bool autoStart = true; // false: the test calls finish() itself
    };

    ScriptedJob(const QUrl &url, const QByteArray &body, const Script &script)
        : url(url)
        , body(body)
        , m_script(script)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ScriptedJob::finish);
        if (script.autoStart)
            m_timer.start(0);
    }

    QString errorMessage() const override { return m_script.errorText; }

    void addMetaData(const QString &key, const QString &value) override
    {
        metaData.append({key, value});
        Nexo::Job::addMetaData(key, value);
    }

    // A piece of the body now, as the transport hands one on.
    void sendPiece(const QByteArray &piece) { emitData(piece); }

    void finish()
    {
        for (const QByteArray &piece : qAsConst(m_script.pieces))
            emitData(piece);
        setError(m_script.error);
        setErrorText(m_script.errorText);
        emitResult();
    }

    const QUrl url;
    const QByteArray body;
    bool killed = false;
    QList<QPair<QString, QString>> metaData; // in the order handed over

protected:
    bool doKill() override
    {
        killed = true;
        m_timer.stop();
        return true;
    }

private:
    Script m_script;
    QTimer m_timer;
};

// Installs a job factory for the lifetime of the object and records every job made.
class ScriptedTransport
{
public:
    ScriptedTransport()
    {
        Nexo::setJobFactory([this](const QUrl &url, const QByteArray &body, Nexo::JobFlags flags) -> Nexo::Job * {
            flagsSeen.append(int(flags));
            if (makeNoJob)
                return nullptr;
            auto *job = new ScriptedJob(url, body, nextScript);
            jobs.append(job);
            return job;
        });
    }
    ~ScriptedTransport() { Nexo::setJobFactory(Nexo::JobFactory()); }

    ScriptedJob *lastJob() const { return jobs.isEmpty() ? nullptr : jobs.last().data(); }

    ScriptedJob::Script nextScript;
    bool makeNoJob = false;
    QList<QPointer<ScriptedJob>> jobs;
    QList<int> flagsSeen;
};

#endif
