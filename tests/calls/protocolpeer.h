// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_PROTOCOLPEER_H
#define TOLVEX_PROTOCOLPEER_H

#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

// protocol_peer.py on a free port, and one call's outcome as a handle delivers it.
class ProtocolPeer
{
public:
    // The script has to print its port as the first line on standard output. A failed launch, 20
    // seconds without output or a line that is no positive number gives false, since toInt() turns
    // other text into 0.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TOLVEX_TEST_PYTHON), {QStringLiteral(TOLVEX_TEST_DATA_DIR "/protocol_peer.py")});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(20000))
            return false;
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    ~ProtocolPeer()
    {
        // The wait lets the killed process end before QProcess itself is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    QUrl url(const char *path = "/RPC2") const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)));
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// Every outcome and finished notice of one query, through lambdas.
struct HandleOutcome
{
    int messages = 0;
    int faults = 0;
    int finished = 0;
    QVariantList values;
    int code = 0;
    QString text;
    QVariant id;

    // The lambdas write through this, so the object must stay in place until the query or the
    // context is gone. A second watched query adds to the same counters.
    void watch(Tolvex::Query *query, QObject *context)
    {
        QObject::connect(query, &Tolvex::Query::message, context, [this](const QVariantList &v, const QVariant &i) {
            ++messages;
            values = v;
            id = i;
        });
        QObject::connect(query, &Tolvex::Query::fault, context, [this](int c, const QString &t, const QVariant &i) {
            ++faults;
            code = c;
            text = t;
            id = i;
        });
        QObject::connect(query, &Tolvex::Query::finished, context, [this](Tolvex::Query *) { ++finished; });
    }
    bool wait(int msecs = 20000)
    {
        // Runs the event loop meanwhile, which lets the outcome arrive. finished is not reset, so
        // a later wait returns true at once.
        return QTest::qWaitFor([this] { return finished > 0; }, msecs);
    }
};

#endif
