// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "protocolpeer.h"

#include <TolvexClient/faultcode.h>

#include <Nexo/nexo.h>

#include <QtCore/QPointer>
#include <QtTest/QtTest>

#include <cmath>

using Tolvex::Client;
using Tolvex::Query;

// The returned handle: lambdas, abort() and a per-call deadline, against a real peer.
class HandleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One peer serves all the tests, and if it doesn't start, none of them runs.
    void initTestCase() { QVERIFY(peer.start()); }
    void lambdas_data();
    void lambdas();
    void contextGone();
    void abort_data();
    void abort();
    void timeout_data();
    void timeout();

private:
    ProtocolPeer peer;
};

void HandleTest::lambdas_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("code"); // 0: a message
    QTest::newRow("message") << "/RPC2" << "add" << QVariantList{2, 3} << 0;
    // The peer's fail method returns its first argument as the fault code, hence 4 in both places.
    QTest::newRow("server fault") << "/RPC2" << "fail" << QVariantList{4, QStringLiteral("no")} << 4;
    QTest::newRow("transport fault") << "/brotli" << "add" << QVariantList{2, 3} << int(Tolvex::ConnectionBroken);
    // NaN is a double, a type that can be sent, but this value has no XML-RPC form.
    QTest::newRow("refused argument") << "/RPC2" << "add" << QVariantList{std::nan("")} << int(Tolvex::ArgumentNotEncodable);
}

void HandleTest::lambdas()
{
    QFETCH(QString, path);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(int, code);
    Client client(peer.url(path.toLatin1().constData()));
    QObject context;
    HandleOutcome outcome;
    // The QPointer becomes null when the query is deleted, which is what the last check waits for.
    QPointer<Query> query = client.query(method, args, QStringLiteral("the id"));
    QVERIFY(query);
    QCOMPARE(query->parent(), &client);
    // Watching after query() returns is early enough even for a refused argument, because its
    // fault is delivered from the event loop and not inside query().
    outcome.watch(query, &context);
    QVERIFY(outcome.wait());
    // A call ends in either a message or a fault, so the sum must be one whichever the row
    // expects; finished comes once in both cases.
    QCOMPARE(outcome.messages + outcome.faults, 1);
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.id, QVariant(QStringLiteral("the id")));
    if (code == 0)
        QCOMPARE(outcome.values, QVariantList{5});
    else
        QCOMPARE(outcome.code, code);
    QTRY_VERIFY(!query); // disposed of by the client
}

// A lambda goes with its context object, so a receiver that is gone is never called.
void HandleTest::contextGone()
{
    Client client(peer.url());
    // Created on the heap so that it can be deleted while the call is still pending.
    auto *context = new QObject;
    HandleOutcome gone;
    HandleOutcome kept;
    Query *query = client.query(QStringLiteral("add"), {2, 3});
    gone.watch(query, context);
    // The second watcher shows that the answer did arrive, so the zero counts of the first can't
    // come from a call that never ended.
    kept.watch(query, &client);
    delete context;
    QVERIFY(kept.wait());
    QCOMPARE(kept.messages, 1);
    QCOMPARE(gone.messages + gone.faults + gone.finished, 0);
}

void HandleTest::abort_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<int>("abortAfterMs"); // -1: at once, before the event loop runs
    QTest::newRow("at once") << QVariantList{0.8} << -1;
    QTest::newRow("while the server works") << QVariantList{0.8} << 200;
    QTest::newRow("refused argument, before its fault") << QVariantList{std::nan("")} << -1;
}

void HandleTest::abort()
{
    QFETCH(QVariantList, args);
    QFETCH(int, abortAfterMs);
    Client client(peer.url());
    HandleOutcome outcome;
    QPointer<Query> query = client.query(QStringLiteral("sleep"), args);
    outcome.watch(query, &client);
    // With -1 the event loop doesn't run between query() and abort(), so the call is cancelled
    // before anything could be delivered.
    if (abortAfterMs >= 0)
        QTest::qWait(abortAfterMs);
    // Also holds for the refused argument: its fault is still waiting for the event loop, and
    // abort() must replace it with the cancellation.
    QCOMPARE(outcome.finished, 0);
    query->abort();
    // At once, not from the event loop.
    QCOMPARE(outcome.faults, 1);
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.code, int(Tolvex::CallCancelled));
    QCOMPARE(outcome.text, QStringLiteral("call cancelled"));
    // The query still exists at this point, since its deletion comes later; the QPointer is null
    // only by the end of the test.
    query->abort(); // nothing more: the call has ended
    // Past when the server would have answered: still the one outcome.
    QTest::qWait(1000);
    QCOMPARE(outcome.messages + outcome.faults, 1);
    QCOMPARE(outcome.finished, 1);
    QVERIFY(!query);
}

void HandleTest::timeout_data()
{
    QTest::addColumn<int>("clientTimeout");
    QTest::addColumn<int>("queryTimeout");
    QTest::addColumn<double>("sleep");
    QTest::addColumn<int>("code");
    // Timeouts are in milliseconds and the sleep in seconds: 300 ms run out well before the 3 s
    // answer.
    QTest::newRow("the call's own deadline") << 0 << 300 << 3.0 << int(Tolvex::Timeout);
    QTest::newRow("shorter than the client's") << 20000 << 300 << 3.0 << int(Tolvex::Timeout);
    // A query timeout of 0 means no deadline. The client's 200 ms would end a 0.6 s call, yet a
    // message is expected.
    QTest::newRow("none, in place of the client's") << 200 << 0 << 0.6 << 0;
    QTest::newRow("longer than the client's") << 200 << 20000 << 0.6 << 0;
}

void HandleTest::timeout()
{
    QFETCH(int, clientTimeout);
    QFETCH(int, queryTimeout);
    QFETCH(double, sleep);
    QFETCH(int, code);
    Client client(peer.url());
    client.setTimeout(clientTimeout);
    HandleOutcome outcome;
    Query *query = client.query(QStringLiteral("sleep"), {sleep});
    // Set on a query that already exists, and it replaces the client's value whether shorter or
    // longer.
    query->setTimeout(queryTimeout);
    outcome.watch(query, &client);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.messages + outcome.faults, 1);
    QCOMPARE(outcome.finished, 1);
    if (code == 0) {
        // The peer returns the number of seconds it slept, so the argument is also the expected
        // result.
        QCOMPARE(outcome.values, QVariantList{sleep});
    } else {
        QCOMPARE(outcome.code, code);
        QVERIFY2(outcome.text.contains(QLatin1String("deadline")), qPrintable(outcome.text));
    }
}

// Runs on a QCoreApplication, which provides the event loop without needing a display.
QTEST_GUILESS_MAIN(HandleTest)
#include "tst_handle.moc"
