// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Many calls in flight on one client against servers that serve a bounded number of
// connections: Python's server with a fixed pool of workers that closes idle connections,
// and xmlrpc-c's Abyss serving 16 connections. Every call gets its answer, and the
// client holds no more connections than its cap.
#include "peercall.h"

#include <Nexo/nexo.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

using Tolvex::Client;

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

class PeerBoundedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void allCallsAnswered_data();
    void allCallsAnswered();

private:
    QProcess python;
    QProcess abyss;
    int pythonPort = 0;
    int abyssPort = 0;
};

void PeerBoundedTest::initTestCase()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    pythonPort = startPeer(python, QStringLiteral(TOLVEX_TEST_PYTHON),
                           {QStringLiteral(TOLVEX_TEST_DATA_DIR "/bounded_peer.py"), QStringLiteral("--workers"),
                            QStringLiteral("8"), QStringLiteral("--backlog"), QStringLiteral("16"), QStringLiteral("--idle"),
                            QStringLiteral("2"), QStringLiteral("--lifetime"), QStringLiteral("120")})
                     .toInt();
    QVERIFY2(pythonPort > 0, "the Python server did not start");
    const QString server = QStringLiteral(TOLVEX_ABYSS_ECHO);
    if (!server.isEmpty() && QFileInfo(server).isExecutable())
        abyssPort = startPeer(abyss, server, {QStringLiteral("16")}).toInt();
}

void PeerBoundedTest::cleanupTestCase()
{
    for (QProcess *peer : {&python, &abyss}) {
        peer->kill();
        peer->waitForFinished();
    }
}

void PeerBoundedTest::allCallsAnswered_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("Python, 8 workers, backlog 16, idle 2 s") << QStringLiteral("python");
    QTest::newRow("Abyss serving 16 connections") << QStringLiteral("abyss");
}

void PeerBoundedTest::allCallsAnswered()
{
    QFETCH(QString, server);
    const int port = server == QLatin1String("python") ? pythonPort : abyssPort;
    if (port == 0)
        QSKIP("xmlrpc-c is not installed (Debian: libxmlrpc-core-c3-dev)");

    const int calls = 2000;
    const int before = openDescriptors();
    Client client(QUrl(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port)));
    Outcomes receiver;
    for (int id = 0; id < calls; ++id)
        client.call(QStringLiteral("echo"), QVariantList{id}, &receiver, SLOT(onMessage(QVariantList, QVariant)), &receiver,
                    SLOT(onFault(int, QString, QVariant)), QVariant(id));

    // A plain event loop: QTest's waits sleep between rounds.
    int most = 0;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        most = qMax(most, openDescriptors());
        if (receiver.outcomes.size() >= calls)
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();

    QCOMPARE(receiver.outcomes.size(), calls);
    QVector<int> seen(calls, 0);
    for (const Outcomes::Outcome &o : qAsConst(receiver.outcomes)) {
        QVERIFY2(o.isMessage, qPrintable(QStringLiteral("call %1: fault %2: %3").arg(o.id.toInt()).arg(o.code).arg(o.text)));
        const int id = o.id.toInt();
        QVERIFY(id >= 0 && id < calls && ++seen[id] == 1);
        QCOMPARE(o.values, QVariantList{QVariant(QVariantList{id})});
    }
    // The cap, and a few for name lookups and connections being replaced.
    QVERIFY2(most - before <= Nexo::maximumConnectionsPerHost() + 4,
             qPrintable(QStringLiteral("%1 descriptors more at most").arg(most - before)));
}

QTEST_GUILESS_MAIN(PeerBoundedTest)
#include "tst_peer_bounded.moc"
