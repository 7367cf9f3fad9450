// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "scriptedjob.h"
#include "warningcatcher.h"

#include <TolvexClient/query.h>

#include <QtCore/QMetaMethod>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using Tolvex::Query;
using MetaData = QMap<QString, QString>;

Q_DECLARE_METATYPE(ScriptedJob::Script)

namespace Tolvex {
// Declared in the namespace so that its slot's text matches finished(Query*).
class FinishedReceiver : public QObject
{
    Q_OBJECT
public:
    QAtomicPointer<Query> seen;
    QSemaphore done;
public Q_SLOTS:
    void onFinished(Query *query)
    {
        seen.storeRelaxed(query);
        done.release();
    }
};
} // namespace Tolvex

static const QByteArray messageBody =
    "<?xml version=\"1.0\"?>\n<methodResponse><params>\n"
    "<param><value><int>7</int></value></param>\n"
    "<param><value><string>seven</string></value></param>\n"
    "</params></methodResponse>\n";

static const QByteArray faultBody =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
    "<member><name>faultCode</name><value><int>4</int></value></member>"
    "<member><name>faultString</name><value><string>Too many parameters.</string></value></member>"
    "</struct></value></fault></methodResponse>";

class QueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void metaObject_data();
    void metaObject();
    void callByName();
    void outcome_data();
    void outcome();
    void freshBodyPerCall_data();
    void freshBodyPerCall();
    void overlappingCallsKeepTheirBodies();
    void noJob();
    void resultFromUnknownJob();
    void destroyedInFlight();
    void finishedQueuedAcrossThreads();

private:
    static QUrl server() { return QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")); }
};

void QueryTest::metaObject_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("access");
    QTest::addColumn<QByteArray>("names");

    QTest::newRow("message") << 0 << QByteArray("message(QVariantList,QVariant)") << int(QMetaMethod::Signal)
                             << int(QMetaMethod::Public) << QByteArray("result,id");
    QTest::newRow("fault") << 1 << QByteArray("fault(int,QString,QVariant)") << int(QMetaMethod::Signal)
                           << int(QMetaMethod::Public) << QByteArray("errCode,errString,id");
    QTest::newRow("finished") << 2 << QByteArray("finished(Query*)") << int(QMetaMethod::Signal)
                              << int(QMetaMethod::Public) << QByteArray("query");
    QTest::newRow("call") << 3 << QByteArray("call(QUrl,QString,QVariantList,QMap<QString,QString>)")
                          << int(QMetaMethod::Slot) << int(QMetaMethod::Public)
                          << QByteArray("server,method,args,jobMetaData");
    QTest::newRow("slotData") << 4 << QByteArray("slotData(Nexo::Job*,QByteArray)") << int(QMetaMethod::Slot)
                              << int(QMetaMethod::Private) << QByteArray(",");
    QTest::newRow("slotResult") << 5 << QByteArray("slotResult(Vorak*)") << int(QMetaMethod::Slot)
                                << int(QMetaMethod::Private) << QByteArray("");
}

void QueryTest::metaObject()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(int, type);
    QFETCH(int, access);
    QFETCH(QByteArray, names);

    const QMetaObject &mo = Query::staticMetaObject;
    QCOMPARE(mo.className(), "Tolvex::Query");
    QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 6);
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), 0);
    QCOMPARE(mo.constructorCount(), 0);

    const QMetaMethod m = mo.method(mo.methodOffset() + index);
    QCOMPARE(m.methodSignature(), signature);
    QCOMPARE(int(m.methodType()), type);
    QCOMPARE(int(m.access()), access);
    QCOMPARE(m.parameterNames().join(','), names);
    QCOMPARE(m.returnType(), int(QMetaType::Void));
}

void QueryTest::callByName()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Query *query = Query::create(QStringLiteral("by-name"), this);
    QSignalSpy message(query, &Query::message);

    const QVariantList args{2, 3};
    const MetaData metaData;
    QVERIFY(QMetaObject::invokeMethod(query, "call", Q_ARG(QUrl, server()), Q_ARG(QString, QStringLiteral("add")),
                                      Q_ARG(QVariantList, args),
                                      QGenericArgument("QMap<QString,QString>", &metaData)));
    QCOMPARE(transport.flagsSeen, QList<int>{1});
    QVERIFY(transport.lastJob());
    QCOMPARE(transport.lastJob()->url, server());
    QVERIFY(transport.lastJob()->body.contains("<methodName>add</methodName>"));
    QVERIFY(message.wait());
    QCOMPARE(message.at(0).at(0).toList(), (QVariantList{7, QStringLiteral("seven")}));
    QCOMPARE(message.at(0).at(1), QVariant(QStringLiteral("by-name")));
    delete query;
}

void QueryTest::outcome_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<bool>("isMessage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // a regular expression for faults

    // A body split anywhere, even inside a tag, arrives whole.
    QList<QByteArray> split;
    for (int i = 0; i < messageBody.size(); i += 7)
        split.append(messageBody.mid(i, 7));
    split.insert(3, QByteArray());
    QTest::newRow("message in pieces") << split << QVariant(42) << true << 0 << QString();
    QTest::newRow("invalid id") << QList<QByteArray>{messageBody} << QVariant() << true << 0 << QString();
    QTest::newRow("fault response") << QList<QByteArray>{faultBody} << QVariant(QStringLiteral("f")) << false << 4
                                    << QStringLiteral("^Too many parameters\\.$");
    QTest::newRow("empty body") << QList<QByteArray>{} << QVariant(1) << false << -1
                                << QStringLiteral("^Received invalid XML markup: .+ at 1:\\d+$");
    QTest::newRow("broken markup") << QList<QByteArray>{"<methodResponse>\n<params>\n</param>"} << QVariant(1)
                                   << false << -1 << QStringLiteral("^Received invalid XML markup: .+ at 3:\\d+$");
    QTest::newRow("other kind of document")
        << QList<QByteArray>{"<html><body><p>Service moved</p></body></html>"} << QVariant(2) << false << 1
        << QStringLiteral("^Unknown type of XML markup received$");
}

void QueryTest::outcome()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QVariant, id);
    QFETCH(bool, isMessage);
    QFETCH(int, code);
    QFETCH(QString, text);

    ScriptedTransport transport;
    transport.nextScript.pieces = pieces;
    Query *query = Query::create(id, this);
    QSignalSpy message(query, &Query::message);
    QSignalSpy fault(query, &Query::fault);
    QSignalSpy finished(query, &Query::finished);
    QStringList order;
    connect(query, &Query::message, this, [&] { order << QStringLiteral("message"); });
    connect(query, &Query::fault, this, [&] { order << QStringLiteral("fault"); });
    connect(query, &Query::finished, this, [&] { order << QStringLiteral("finished"); });

    query->call(server(), QStringLiteral("m"), {}, {});
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<Query *>(), query);
    QCOMPARE(order, (QStringList{isMessage ? QStringLiteral("message") : QStringLiteral("fault"),
                                 QStringLiteral("finished")}));
    if (isMessage) {
        QCOMPARE(message.at(0).at(0).toList(), (QVariantList{7, QStringLiteral("seven")}));
        QCOMPARE(message.at(0).at(1), id);
        QCOMPARE(message.at(0).at(1).isValid(), id.isValid());
    } else {
        QCOMPARE(fault.at(0).at(0).toInt(), code);
        const QString errString = fault.at(0).at(1).toString();
        QVERIFY2(QRegularExpression(text).match(errString).hasMatch(), qPrintable(errString));
        QCOMPARE(fault.at(0).at(2), id);
    }
    delete query;
}

void QueryTest::freshBodyPerCall_data()
{
    QTest::addColumn<ScriptedJob::Script>("first");
    QTest::addColumn<int>("code");

    ScriptedJob::Script broken;
    broken.pieces = {messageBody.left(messageBody.size() / 2)};
    QTest::newRow("after a body that is not well-formed") << broken << -1;
    ScriptedJob::Script cut = broken;
    cut.error = 108;
    cut.errorText = QStringLiteral("Connection closed in the middle of the body");
    QTest::newRow("after a transfer that broke off") << cut << 108;
}

// A second call on the same query decodes its own body only, whatever the first left.
void QueryTest::freshBodyPerCall()
{
    QFETCH(ScriptedJob::Script, first);
    QFETCH(int, code);

    ScriptedTransport transport;
    transport.nextScript = first;
    Query *query = Query::create(QStringLiteral("again"), this);
    QSignalSpy message(query, &Query::message);
    QSignalSpy fault(query, &Query::fault);
    QSignalSpy finished(query, &Query::finished);
    query->call(server(), QStringLiteral("m"), {}, {});
    QVERIFY(finished.wait());
    QCOMPARE(fault.count(), 1);
    QCOMPARE(fault.at(0).at(0).toInt(), code);

    transport.nextScript = {};
    transport.nextScript.pieces = {messageBody};
    query->call(server(), QStringLiteral("m"), {}, {});
    QVERIFY(finished.wait());
    QCOMPARE(fault.count(), 1);
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.at(0).at(0).toList(), (QVariantList{7, QStringLiteral("seven")}));
    delete query;
}

// Two calls in flight on one query, their pieces interleaved: each result is decoded from
// its own job's bytes.
void QueryTest::overlappingCallsKeepTheirBodies()
{
    ScriptedTransport transport;
    transport.nextScript.autoStart = false;
    Query *query = Query::create(1, this);
    QSignalSpy message(query, &Query::message);
    QSignalSpy fault(query, &Query::fault);
    query->call(server(), QStringLiteral("m"), {}, {});
    query->call(server(), QStringLiteral("m"), {}, {});
    ScriptedJob *a = transport.jobs.at(0);
    ScriptedJob *b = transport.jobs.at(1);
    const int half = messageBody.size() / 2;
    a->sendPiece(messageBody.left(half));
    b->sendPiece(faultBody.left(10));
    a->sendPiece(messageBody.mid(half));
    b->sendPiece(faultBody.mid(10));
    b->finish();
    QCOMPARE(fault.count(), 1);
    QCOMPARE(fault.at(0).at(0).toInt(), 4);
    a->finish();
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.at(0).at(0).toList(), (QVariantList{7, QStringLiteral("seven")}));
    delete query;
}

void QueryTest::noJob()
{
    ScriptedTransport transport;
    transport.makeNoJob = true;
    WarningCatcher warnings;

    Query *query = Query::create(QVariant(), this);
    QSignalSpy message(query, &Query::message);
    QSignalSpy fault(query, &Query::fault);
    QSignalSpy finished(query, &Query::finished);
    query->call(QUrl(QStringLiteral("http://alice:s3cret@127.0.0.1:8/RPC2")), QStringLiteral("m"), {}, {});
    QTest::qWait(50);

    QCOMPARE(warnings.texts(), QStringList{QStringLiteral("Unable to create Nexo job for \"http://alice@127.0.0.1:8/RPC2\"")});
    QCOMPARE(warnings.messages().at(0).type, QtWarningMsg);
    QCOMPARE(message.count() + fault.count() + finished.count(), 0);
    delete query;
}

void QueryTest::resultFromUnknownJob()
{
    // A result from a job the query never started is handled in full.
    ScriptedTransport transport;
    ScriptedJob::Script script;
    script.autoStart = false;
    auto *stranger = new ScriptedJob(server(), QByteArray(), script);

    Query *query = Query::create(5, this);
    QSignalSpy fault(query, &Query::fault);
    QSignalSpy finished(query, &Query::finished);
    QVERIFY(QMetaObject::invokeMethod(query, "slotResult", Q_ARG(Vorak *, stranger)));
    QCOMPARE(fault.count(), 1);
    QCOMPARE(fault.at(0).at(0).toInt(), -1); // nothing was received: an empty body
    QCOMPARE(finished.count(), 1);
    delete stranger;
    delete query;
}

void QueryTest::destroyedInFlight()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Query *query = Query::create(1, this);
    QSignalSpy message(query, &Query::message);
    query->call(server(), QStringLiteral("m"), {}, {});
    QPointer<ScriptedJob> job = transport.lastJob();
    QVERIFY(job);

    int outcomes = 0;
    connect(query, &Query::message, this, [&] { ++outcomes; });
    connect(query, &Query::fault, this, [&] { ++outcomes; });
    connect(query, &Query::finished, this, [&] { ++outcomes; });
    delete query;
    QVERIFY(job->killed);
    QTRY_VERIFY(job.isNull()); // the job disposes of itself
    QTest::qWait(20);
    QCOMPARE(outcomes, 0);
}

void QueryTest::finishedQueuedAcrossThreads()
{
    // A connection by signature text to a receiver in another thread must queue
    // the Query* argument, which needs its meta-type.
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};

    QThread thread;
    Tolvex::FinishedReceiver receiver;
    receiver.moveToThread(&thread);
    thread.start();

    Query *query = Query::create(1, this);
    QVERIFY(connect(query, SIGNAL(finished(Query *)), &receiver, SLOT(onFinished(Query *))));
    query->call(server(), QStringLiteral("m"), {}, {});
    QTRY_VERIFY(receiver.done.available() == 1);
    QCOMPARE(receiver.seen.loadRelaxed(), query);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QVERIFY(QMetaType::fromName("Tolvex::Query*").isValid());
#else
    QVERIFY(QMetaType::type("Tolvex::Query*") != QMetaType::UnknownType);
#endif

    thread.quit();
    thread.wait();
    delete query;
}

QTEST_MAIN(QueryTest)
#include "tst_query.moc"
