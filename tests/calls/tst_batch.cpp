// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Batches (system.multicall) and the extension types on whole calls: against Python's
// server, with and without system.multicall, and against scripted answers of every shape.
#include "outcomes.h"
#include "scriptedjob.h"
#include "warningcatcher.h"

#include <TolvexClient/batch.h>
#include <TolvexClient/client.h>
#include <TolvexClient/faultcode.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <memory>

using Tolvex::Batch;
using Tolvex::Client;
using Tolvex::Query;

namespace {

// A valid variant that holds nullptr, unlike the invalid QVariant(). The two differ in userType(),
// which the extension tests compare.
const QVariant nil = QVariant::fromValue(nullptr);

// Wraps the inside of one value element, such as "<int>5</int>" or the result of items(), as a
// complete successful response. The value tags are added here, so the argument must not bring its
// own.
QByteArray answer(const QByteArray &value)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value
        + "</value></param></params></methodResponse>";
}

// The reverse of answer() in what it takes: complete value elements, any number of them in a row.
// The result has no value tags of its own, so it fits straight into answer().
QByteArray items(const QByteArray &values)
{
    return "<array><data>" + values + "</data></array>";
}

// Comes with its value tags, unlike items(), so it can stand beside the other results in an
// items() argument.
QByteArray faultStruct(const QByteArray &members)
{
    return "<value><struct>" + members + "</struct></value>";
}

// The value is given without value tags, and nothing is escaped: name and value must already be
// valid markup.
QByteArray member(const char *name, const QByteArray &value)
{
    return "<member><name>" + QByteArray(name) + "</name><value>" + value + "</value></member>";
}

// One outcome as a line: "values 5,x" or "fault 4: text".
QString line(const Outcomes::Outcome &o)
{
    // The text goes in with the last arg(), so a percent sign in it is not taken for a place
    // marker.
    if (!o.isMessage)
        return QStringLiteral("fault %1: %2").arg(o.code).arg(o.text);
    QStringList shown;
    // A list is shown by its first element alone: an echoed {"x"} prints as "values x". value(0)
    // makes an empty list print as nothing instead of failing an index check.
    for (const QVariant &v : o.values)
        shown.append(v.userType() == QMetaType::QVariantList ? QVariant(v.toList().value(0)).toString()
                                                              : v.toString());
    return QStringLiteral("values ") + shown.join(QLatin1Char(','));
}

// One Python server process. The port is 0 until start() has read it, so url() is of use only
// after start() returned true. Nothing here stops the process on destruction but QProcess itself;
// the test calls stop().
struct Peer
{
    QProcess process;
    int port = 0;

    bool start(const QStringList &options)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TOLVEX_TEST_PYTHON),
                      QStringList{QStringLiteral(TOLVEX_TEST_DATA_DIR "/xmlrpc_peer.py")} + options);
        // Output within 20 seconds is required, and its first line must be the port. Anything
        // toInt() cannot read becomes 0 and counts as a failed start.
        if (!process.waitForStarted() || !process.waitForReadyRead(20000))
            return false;
        port = process.readLine().trimmed().toInt();
        return port > 0;
    }
    void stop()
    {
        process.kill();
        process.waitForFinished();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port)); }
};

} // namespace

// The slots up to nilInBatch() talk to the two Python servers over real connections; the later
// ones replace the job factory with a ScriptedTransport. That factory is global, so each test
// declares its transport first: it is then destroyed last, after the client and the batch, and the
// next test starts with the factory reset.
class BatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in the order declared here, this one before the others and
    // cleanupTestCase() after them. A slot ending in _data is no test: it fills the table for the
    // slot of the same name without the suffix.
    void initTestCase();
    void cleanupTestCase();

    void mixedOutcomes();
    void serverWithoutMulticall();
    void extensionsThroughPython_data();
    void extensionsThroughPython();
    void nilInBatch();

    void requestDocument();
    void answerShapes_data();
    void answerShapes();
    void destroyedUnsent();
    void emptyAndReused();
    void handleDeletedBeforeSend();
    void abortedCall();
    void clientDeletedByAReceiver();

private:
    Peer m_multicall;
    Peer m_plain;
};

void BatchTest::initTestCase()
{
    // Both servers accept None, so the multicall option is the only difference between them. A
    // server that fails to start fails this slot, and the tests are then not run.
    QVERIFY(m_multicall.start({QStringLiteral("--allow-none"), QStringLiteral("--multicall")}));
    QVERIFY(m_plain.start({QStringLiteral("--allow-none")}));
}

void BatchTest::cleanupTestCase()
{
    m_multicall.stop();
    m_plain.stop();
}

// Results and faults side by side, each to its own call, in the forms a batch takes: a
// handle, receivers, and a call refused before anything is sent.
void BatchTest::mixedOutcomes()
{
    Client client(m_multicall.url());
    Outcomes each[5];
    Batch batch(&client);
    // The ids 10 to 14 follow the array index, which lets the loop below check that each outcome
    // came back with the id of its own call.
    each[0].watch(batch.add(QStringLiteral("add"), {2, 3}, 10));
    // The markup characters in the text must survive escaping in both directions.
    batch.add(QStringLiteral("fail"), {4, QStringLiteral("no <&>")}, &each[1], SLOT(onMessage(QVariantList,QVariant)),
              &each[1], SLOT(onFault(int,QString,QVariant)), 11);
    each[2].watch(batch.add(QStringLiteral("echo"), {QStringLiteral("x")}, 12));
    each[3].watch(batch.add(QStringLiteral("nope"), {}, 13));
    // The argument is refused for its type, not its size: 2 would fit an int. The call still
    // counts in size() and must get its fault without disturbing the other four.
    each[4].watch(batch.add(QStringLiteral("add"), {QVariant(qlonglong(2)), 3}, 14)); // no i8 without extensions
    QCOMPARE(batch.size(), 5);
    batch.send();
    // send() hands the calls over at once; the batch does not stay filled until the answer comes.
    QVERIFY(batch.isEmpty());

    for (Outcomes &o : each)
        QTRY_COMPARE_WITH_TIMEOUT(o.outcomes.size(), 1, 20000);
    QCOMPARE(line(each[0].outcomes.at(0)), QStringLiteral("values 5"));
    QCOMPARE(line(each[1].outcomes.at(0)), QStringLiteral("fault 4: no <&>"));
    QCOMPARE(line(each[2].outcomes.at(0)), QStringLiteral("values x"));
    // The wording and code for an unknown method are the server's own, so only the method name is
    // looked for.
    QCOMPARE(each[3].outcomes.at(0).isMessage, false);
    QVERIFY2(each[3].outcomes.at(0).text.contains(QLatin1String("nope")), qPrintable(each[3].outcomes.at(0).text));
    QCOMPARE(line(each[4].outcomes.at(0)),
             QStringLiteral("fault 112: argument cannot be encoded: argument 1: qlonglong has no XML-RPC form"));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(each[i].outcomes.at(0).id, QVariant(10 + i));

    // One outcome each, then finished, and every query (the request's too) disposed of.
    QTest::qWait(50);
    // Call 1 is left out because it was added with receivers for its two outcomes only, so nothing
    // counts its finished signal.
    for (int i : {0, 2, 3, 4}) {
        QCOMPARE(each[i].outcomes.size(), 1);
        QCOMPARE(each[i].finished, 1);
    }
    QCOMPARE(each[1].outcomes.size(), 1);
    // The queries are children of the client, so an empty list shows that none is left over.
    // Retried, because they may go only in a later turn of the event loop.
    QTRY_VERIFY(client.findChildren<Query *>().isEmpty());
}

// The whole request's fault is every call's fault: none is left waiting.
void BatchTest::serverWithoutMulticall()
{
    Client client(m_plain.url());
    Outcomes each[2];
    Batch batch(&client);
    // Neither call is at fault by itself: the plain server has to refuse the request that carries
    // them both.
    each[0].watch(batch.add(QStringLiteral("add"), {1, 2}));
    each[1].watch(batch.add(QStringLiteral("echo"), {}));
    batch.send();
    for (Outcomes &o : each) {
        QTRY_COMPARE_WITH_TIMEOUT(o.finished, 1, 20000);
        QCOMPARE(o.outcomes.size(), 1);
        QCOMPARE(o.outcomes.at(0).isMessage, false);
        // Python's XML-RPC server reports an exception, an unknown method included, as fault 1
        // with the exception's text. That text names system.multicall, which shows that the fault
        // belongs to the request and not to add or echo.
        QCOMPARE(o.outcomes.at(0).code, 1);
        QVERIFY2(o.outcomes.at(0).text.contains(QLatin1String("system.multicall")), qPrintable(o.outcomes.at(0).text));
    }
}

void BatchTest::extensionsThroughPython_data()
{
    QTest::addColumn<bool>("extensions");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariant>("expected"); // the first returned value
    QTest::addColumn<QStringList>("warnings");

    // An empty list is an expectation too: such a row fails on any warning caught.
    const QStringList none;
    QTest::newRow("nil back") << true << "nothing" << QVariantList{} << nil << none;
    // echo returns its arguments as one array, so two arguments come back as a single value. The
    // invalid QVariant() is sent as nil as well and returns as nil, not as an invalid variant.
    QTest::newRow("nil there and back") << true << "echo" << QVariantList{nil, QVariant()}
                                        << QVariant(QVariantList{nil, nil}) << none;
    QTest::newRow("nil arrives as None") << true << "received" << QVariantList{nil} << QVariant(QByteArray("null"))
                                         << none;
    // 1 shifted left by 40 is 1099511627776, far beyond a 32-bit int, so only i8 can carry it.
    // received answers with bytes, hence the QByteArray.
    QTest::newRow("i8 arrives as its number") << true << "received" << QVariantList{QVariant(qlonglong(1) << 40)}
                                              << QVariant(QByteArray("1099511627776")) << none;
    // This is 2 to the power of 63 minus 1, the largest number a signed 64-bit i8 can hold.
    QTest::newRow("qulonglong arrives as i8") << true << "received"
                                              << QVariantList{QVariant(qulonglong(9223372036854775807ULL))}
                                              << QVariant(QByteArray("9223372036854775807")) << none;
    // The server sends nil whatever the client's setting. The call still ends in a message, with
    // an invalid variant in place of the value and one warning.
    QTest::newRow("off: nil is an unknown type") << false << "nothing" << QVariantList{} << QVariant()
                                                 << QStringList{QStringLiteral("Cannot demarshal unknown type \"nil\"")};
}

// nil round-tripped through a server with allow_none, and i8 as the server read it.
void BatchTest::extensionsThroughPython()
{
    QFETCH(bool, extensions);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, warnings);

    // Has to exist before the call is made, so that warnings given while the answer is decoded are
    // caught.
    WarningCatcher catcher;
    Client client(m_multicall.url());
    client.setExtensionsEnabled(extensions);
    QCOMPARE(client.isExtensionsEnabled(), extensions);
    Outcomes receiver;
    client.call(method, args, &receiver, SLOT(onMessage(QVariantList,QVariant)), &receiver,
                SLOT(onFault(int,QString,QVariant)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY2(o.isMessage, qPrintable(o.text));
    QCOMPARE(o.values.size(), 1);
    // The type is compared first because QVariant's own comparison may convert: a QString "null"
    // would otherwise pass for the expected QByteArray "null".
    QCOMPARE(o.values.at(0).userType(), expected.userType());
    QCOMPARE(o.values.at(0), expected);
    QCOMPARE(catcher.texts(), warnings);
}

void BatchTest::nilInBatch()
{
    Client client(m_multicall.url());
    client.setExtensionsEnabled(true);
    Outcomes each[2];
    Batch batch(&client);
    each[0].watch(batch.add(QStringLiteral("echo"), {nil}));
    // Below the 32-bit minimum of -2147483648, so the number needs i8 inside the batch too.
    each[1].watch(batch.add(QStringLiteral("received"), {QVariant(qlonglong(-5000000000LL))}));
    batch.send();
    for (Outcomes &o : each)
        QTRY_COMPARE_WITH_TIMEOUT(o.outcomes.size(), 1, 20000);
    // Two lists deep: the outer one holds the call's returned values, the inner one is the array
    // echo made of its arguments. The one-element array that system.multicall puts around each
    // result must already be gone.
    QCOMPARE(each[0].outcomes.at(0).values, QVariantList{QVariant(QVariantList{nil})});
    QCOMPARE(each[1].outcomes.at(0).values, QVariantList{QVariant(QByteArray("-5000000000"))});
}

// The request is system.multicall with one array of {methodName, params} structs.
void BatchTest::requestDocument()
{
    ScriptedTransport transport;
    // The job is never finished, so no answer interferes; only the body handed to the factory
    // matters.
    transport.nextScript.autoStart = false;
    // Nothing connects to this address: the factory gives the URL to a ScriptedJob, which merely
    // stores it.
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Batch batch(&client);
    batch.add(QStringLiteral("add"), {2, 3});
    // Added without arguments, yet its struct must still have a params member, holding an empty
    // array.
    batch.add(QStringLiteral("ping"));
    QVERIFY(transport.jobs.isEmpty()); // nothing goes out before send()
    batch.send();
    QCOMPARE(transport.jobs.size(), 1);
    // Compared byte for byte, so line ends, member order and the CDATA sections around the method
    // names are all fixed here. A deliberate change of the encoder's layout has to change this
    // text too.
    QCOMPARE(transport.lastJob()->body,
             QByteArray("<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>system.multicall</methodName>\r\n"
                        "<params>\r\n<param>\r\n<value><array><data>\r\n"
                        "<value><struct>\r\n<member>\r\n<name>methodName</name>\r\n"
                        "<value><string><![CDATA[add]]></string></value>\r\n</member>\r\n"
                        "<member>\r\n<name>params</name>\r\n<value><array><data>\r\n<value><int>2</int></value>\r\n"
                        "<value><int>3</int></value>\r\n</data></array></value>\r\n</member>\r\n</struct></value>\r\n"
                        "<value><struct>\r\n<member>\r\n<name>methodName</name>\r\n"
                        "<value><string><![CDATA[ping]]></string></value>\r\n</member>\r\n"
                        "<member>\r\n<name>params</name>\r\n<value><array><data>\r\n</data></array></value>\r\n"
                        "</member>\r\n</struct></value>\r\n"
                        "</data></array></value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n"));
}

void BatchTest::answerShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("transportError");
    QTest::addColumn<QStringList>("expected"); // one line per call, for two calls

    // The form of a successful result in a multicall answer: the returned value inside an array of
    // exactly one element.
    const QByteArray five = "<value><array><data><value><int>5</int></value></data></array></value>";
    const QByteArray one = "<value><array><data><value><int>1</int></value></data></array></value>";
    const QString malformed = QStringLiteral("fault 114: system.multicall answered ");
    // Calls are counted from 1 in the text, so "call 2" is each[1]. The rows that use it keep the
    // first result valid, to show that one bad entry costs only its own call.
    const QString neither = malformed + QStringLiteral("call 2 with neither a one-element array nor a fault struct");

    QTest::newRow("both results") << answer(items(five + one)) << 0
                                  << QStringList{QStringLiteral("values 5"), QStringLiteral("values 1")};
    QTest::newRow("a fault struct") << answer(items(faultStruct(member("faultCode", "<int>3</int>")
                                                                + member("faultString", "<string>x</string>"))
                                                    + one))
                                    << 0 << QStringList{QStringLiteral("fault 3: x"), QStringLiteral("values 1")};
    // With a wrong number of results both calls fail, although the one result present is well
    // formed: it is not handed to the first call. The next row does the same with one result too
    // many.
    QTest::newRow("fewer results") << answer(items(five)) << 0
                                   << QStringList{malformed + QStringLiteral("1 results for 2 calls"),
                                                  malformed + QStringLiteral("1 results for 2 calls")};
    QTest::newRow("more results") << answer(items(five + one + one)) << 0
                                  << QStringList{malformed + QStringLiteral("3 results for 2 calls"),
                                                 malformed + QStringLiteral("3 results for 2 calls")};
    QTest::newRow("a bare value") << answer(items(five + "<value><int>7</int></value>")) << 0
                                  << QStringList{QStringLiteral("values 5"), neither};
    // An array alone is not enough; with two elements it is neither a result nor a fault.
    QTest::newRow("a two-element array")
        << answer(items(five + "<value><array><data><value><int>1</int></value><value><int>2</int></value>"
                               "</data></array></value>"))
        << 0 << QStringList{QStringLiteral("values 5"), neither};
    // A struct counts as a fault only with both faultCode and faultString.
    QTest::newRow("a fault struct without its text")
        << answer(items(five + faultStruct(member("faultCode", "<int>3</int>")))) << 0
        << QStringList{QStringLiteral("values 5"), neither};
    // The answer is a valid response whose value is an int, so there are no entries to share out
    // and both calls get the same fault.
    QTest::newRow("no array") << answer("<int>5</int>") << 0
                              << QStringList{malformed + QStringLiteral("without an array of results"),
                                             malformed + QStringLiteral("without an array of results")};
    // Here the whole response is a fault, not an entry in the array, and its code and text go
    // unchanged to each call.
    QTest::newRow("the request's fault")
        << QByteArray("<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                      + member("faultCode", "<int>-32601</int>") + member("faultString", "<string>no such method</string>")
                      + "</struct></value></fault></methodResponse>")
        << 0 << QStringList{QStringLiteral("fault -32601: no such method"), QStringLiteral("fault -32601: no such method")};
    QTest::newRow("not XML") << QByteArray("<html>") << 0
                             << QStringList{QStringLiteral("fault -1: Received invalid XML markup: Premature end of document. at 1:6"),
                                            QStringLiteral("fault -1: Received invalid XML markup: Premature end of document. at 1:6")};
    // The text "refused" is the one the test gives to its scripted job, while the code is the
    // job's error number.
    QTest::newRow("transport failure") << QByteArray() << int(Tolvex::CouldNotConnect)
                                       << QStringList{QStringLiteral("fault 101: refused"), QStringLiteral("fault 101: refused")};
}

// Each call gets an outcome of its own whatever the answer; none is lost or doubled.
void BatchTest::answerShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, transportError);
    QFETCH(QStringList, expected);

    ScriptedTransport transport;
    transport.nextScript.pieces = {body};
    transport.nextScript.error = transportError;
    // Set for each row but expected only in the transport failure row; with error 0 the text must
    // not show up in an outcome.
    transport.nextScript.errorText = QStringLiteral("refused");
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Outcomes each[2];
    Batch batch(&client);
    each[0].watch(batch.add(QStringLiteral("a"), {}, 1));
    each[1].watch(batch.add(QStringLiteral("b"), {}, 2));
    batch.send();
    // Waiting for the second call is enough to know the answer was shared out. The short wait
    // after it gives a doubled outcome the time to arrive before the counts are checked.
    QTRY_COMPARE(each[1].finished, 1);
    QTest::qWait(10);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(each[i].outcomes.size(), 1);
        QCOMPARE(each[i].finished, 1);
        QCOMPARE(line(each[i].outcomes.at(0)), expected.at(i));
        QCOMPARE(each[i].outcomes.at(0).id, QVariant(i + 1));
    }
    QTRY_VERIFY(client.findChildren<Query *>().isEmpty());
}

void BatchTest::destroyedUnsent()
{
    ScriptedTransport transport;
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Outcomes each[2];
    {
        // The inner block destroys the batch with both calls still in it while the client and the
        // receivers live on.
        Batch batch(&client);
        each[0].watch(batch.add(QStringLiteral("a"), {}, 1));
        each[1].watch(batch.add(QStringLiteral("b"), {}, 2));
    }
    // Checked before the event loop runs again: the destructor itself must not deliver the faults.
    QCOMPARE(each[0].outcomes.size(), 0); // from the event loop, as every outcome
    for (Outcomes &o : each) {
        QTRY_COMPARE(o.finished, 1);
        QCOMPARE(o.outcomes.size(), 1);
        // The same code as for abort(), but the text adds the reason, so the two cases can be told
        // apart.
        QCOMPARE(line(o.outcomes.at(0)), QStringLiteral("fault 113: call cancelled: its batch was destroyed before send()"));
    }
    QVERIFY(transport.jobs.isEmpty());
    QTRY_VERIFY(client.findChildren<Query *>().isEmpty());
}

void BatchTest::emptyAndReused()
{
    ScriptedTransport transport;
    // One result for each answer, since each of the two requests below carries a single call.
    transport.nextScript.pieces = {answer(items("<value><array><data><value><int>5</int></value></data></array></value>"))};
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Batch batch(&client);
    QVERIFY(batch.isEmpty());
    batch.send();
    QVERIFY(transport.jobs.isEmpty()); // an empty batch posts nothing

    Outcomes first;
    Outcomes second;
    first.watch(batch.add(QStringLiteral("a")));
    // Both sends happen before the event loop runs, so the second request is made while the first
    // is unanswered. The batch must not mix the calls of the two.
    batch.send();
    second.watch(batch.add(QStringLiteral("b")));
    batch.send();
    QTRY_COMPARE(second.finished, 1);
    QTRY_COMPARE(first.finished, 1);
    // Two jobs show that the second send() carried only the new call and the empty one before them
    // made none.
    QCOMPARE(transport.jobs.size(), 2);
    QCOMPARE(line(first.outcomes.value(0)), QStringLiteral("values 5"));
    QCOMPARE(line(second.outcomes.value(0)), QStringLiteral("values 5"));
}

// A call the application deleted is left out of the request; the others are answered.
void BatchTest::handleDeletedBeforeSend()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {answer(items("<value><array><data><value><int>5</int></value></data></array></value>"))};
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Batch batch(&client);
    // The handle is destroyed while the batch still lists it, so send() has to notice that it is
    // gone.
    delete batch.add(QStringLiteral("gone"));
    Outcomes kept;
    kept.watch(batch.add(QStringLiteral("kept")));
    batch.send();
    QVERIFY(transport.lastJob());
    const QByteArray sent = transport.lastJob()->body;
    QVERIFY(sent.contains("kept"));
    QVERIFY(!sent.contains("gone"));
    QTRY_COMPARE(kept.finished, 1);
    // The answer holds one result. Had the deleted call been counted, this would be a fault about
    // 1 results for 2 calls.
    QCOMPARE(line(kept.outcomes.value(0)), QStringLiteral("values 5"));
}

// abort() ends one call of a sent batch at once; the answer then reaches only the others.
void BatchTest::abortedCall()
{
    ScriptedTransport transport;
    const QByteArray five = "<value><array><data><value><int>5</int></value></data></array></value>";
    // Two results, although one call is aborted: the request had already gone out with both, and
    // each result must still match its call by position.
    transport.nextScript.pieces = {answer(items(five + five))};
    Client client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    Outcomes each[2];
    Batch batch(&client);
    Query *aborted = batch.add(QStringLiteral("a"));
    each[0].watch(aborted);
    each[1].watch(batch.add(QStringLiteral("b")));
    batch.send();
    aborted->abort();
    // No waiting here: abort() delivers the fault before it returns. The count is checked again
    // after the answer has come, when the result for this call must be dropped.
    QCOMPARE(each[0].outcomes.size(), 1);
    QTRY_COMPARE(each[1].finished, 1);
    QTest::qWait(10);
    QCOMPARE(each[0].outcomes.size(), 1);
    QCOMPARE(each[0].finished, 1);
    QCOMPARE(line(each[0].outcomes.at(0)), QStringLiteral("fault 113: call cancelled"));
    QCOMPARE(line(each[1].outcomes.at(0)), QStringLiteral("values 5"));

    // Ended before send(): left out of the request.
    Outcomes early;
    Query *gone = batch.add(QStringLiteral("gone"));
    early.watch(gone);
    Outcomes kept;
    kept.watch(batch.add(QStringLiteral("kept")));
    gone->abort();
    QCOMPARE(line(early.outcomes.value(0)), QStringLiteral("fault 113: call cancelled"));
    // The script is copied into the job when the job is made, so it has to be changed before
    // send(). One result now, because only the kept call is in the request.
    transport.nextScript.pieces = {answer(items(five))};
    batch.send();
    QVERIFY(transport.lastJob());
    QVERIFY(!transport.lastJob()->body.contains("gone"));
    QTRY_COMPARE(kept.finished, 1);
    QCOMPARE(line(kept.outcomes.value(0)), QStringLiteral("values 5"));
    // Sending the batch and receiving its answer must not give the aborted call a second outcome.
    QCOMPARE(early.outcomes.size(), 1);
}

// A receiver that deletes the client ends the batch there: no later outcome, no crash.
void BatchTest::clientDeletedByAReceiver()
{
    ScriptedTransport transport;
    const QByteArray five = "<value><array><data><value><int>5</int></value></data></array></value>";
    transport.nextScript.pieces = {answer(items(five + five))};
    // On the heap because the receiver deletes it; the QPointer turns null when that happens.
    auto *client = new Client(QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")));
    QPointer<Client> watched(client);
    Outcomes later;
    int firstOutcomes = 0;
    {
        // The scripted job answers only from the event loop, so the batch is already destroyed
        // when the client goes and cannot be left pointing to it.
        Batch batch(client);
        Query *first = batch.add(QStringLiteral("a"));
        // Deletes the client from inside the signal, and with it the query that is emitting, while
        // the second result is still to be handed out. The context is the test object, which
        // outlives both.
        connect(first, &Query::message, this, [&] {
            ++firstOutcomes;
            delete client;
        });
        later.watch(batch.add(QStringLiteral("b")));
        batch.send();
    }
    QTRY_VERIFY(watched.isNull());
    // Gives a late outcome the chance to arrive, so that the zero below means something.
    QTest::qWait(20);
    QCOMPARE(firstOutcomes, 1);
    QCOMPARE(later.outcomes.size(), 0);
}

// Supplies main(), which runs the slots. The moc output is included after it because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(BatchTest)
#include "tst_batch.moc"
