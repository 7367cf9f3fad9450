// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Faults of the server and the network over a real connection, and hostile bodies
// carried by HTTP: each call ends in exactly one outcome and one finished notice.
#include "faultserver.h"
#include "hostiledocs.h"
#include "outcomes.h"

#include <Nexo/nexo.h>
#include <TolvexClient/query.h>

#include <QtCore/QLoggingCategory>
#include <QtTest/QtTest>

using Tolvex::Query;

// Each test starts its own FaultServer in this thread, so the server answers only while the test
// runs the event loop in one of its waits. Most tests make a single call through run() and then
// inspect seen; the test with two calls on one connection drives its queries itself.
class HostileTransportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void faults_data();
    void faults();
    void hostileBodies_data();
    void hostileBodies();
    void noResponseSmuggledOntoTheNextCall();
    void faultWithErrorStatus_data();
    void faultWithErrorStatus();
    void deadlineAgainstATricklingServer();
    void sizeBound_data();
    void sizeBound();

private:
    // Runs one call and waits for its finished notice, then a little longer for strays.
    bool run(const QUrl &url, const QMap<QString, QString> &metaData, const QVariant &id);

    // Shared by all tests, so it has to be emptied before each call; otherwise the outcomes of an
    // earlier row would be counted again.
    Outcomes seen;
};

void HostileTransportTest::initTestCase()
{
    // A proxy from the environment would turn refused and unknown hosts into its own answers.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // The deeply nested bodies would otherwise log warnings about refused values.
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.warning=false"));
}

// Returns false only when no finished notice came within 60 seconds. A true result says nothing
// about success: the outcome is left in seen for the caller to judge.
bool HostileTransportTest::run(const QUrl &url, const QMap<QString, QString> &metaData, const QVariant &id)
{
    seen.outcomes.clear();
    seen.finished = 0;
    QObject owner;
    Query *query = Query::create(id, &owner);
    // Connected before the call starts, so that even a fault reported at once is recorded.
    seen.watch(query);
    query->call(url, QStringLiteral("echo"), {QVariant(5)}, metaData);
    if (!QTest::qWaitFor([this] { return seen.finished > 0; }, 60000))
        return false;
    // Keeps the event loop turning after the first finished notice. A second outcome or notice
    // would arrive now and break the callers' checks for exactly one.
    QTest::qWait(100);
    return true;
}

void HostileTransportTest::faults_data()
{
    QTest::addColumn<QString>("target"); // a path on the fault server, or a whole URL
    QTest::addColumn<QString>("connectTimeout");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // a part of the fault text; PORT: the server's

    // Left empty, which makes faults() pass no "ConnectTimeout" at all.
    const QString wait; // the library's own "ConnectTimeout"
    const QString oneSecond = QStringLiteral("1");
    QTest::newRow("server closes in the middle of the body") << QStringLiteral("/close-mid-body") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    // The one second set in this row comes back in the fault text, which shows that the setting
    // was applied and not the default.
    QTest::newRow("server never answers") << QStringLiteral("/silent") << oneSecond << int(Nexo::ErrorTimeout)
                                          << "no data for 1 s";
    QTest::newRow("server stalls in the middle of the body") << QStringLiteral("/stall-mid-body") << oneSecond << int(Nexo::ErrorTimeout)
                                          << "no data for 1 s";
    QTest::newRow("server closes without answering") << QStringLiteral("/close-at-once") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    // Only the announced bytes are the body: half a document is not well-formed.
    QTest::newRow("body longer than announced") << QStringLiteral("/shorter-than-sent") << wait << -1 << QString();
    QTest::newRow("chunk size that is not hex") << QStringLiteral("/bad-chunk-size") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    QTest::newRow("connection closed inside a chunk") << QStringLiteral("/chunked-cut") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    QTest::newRow("connection closed before the last chunk") << QStringLiteral("/chunked-no-end") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    // No compression is asked for, so none is undone, and the call says so.
    QTest::newRow("deflated body nobody asked for") << QStringLiteral("/deflate-unasked") << wait << int(Nexo::ErrorConnectionBroken)
                                                    << "content encoding \"deflate\", which was not asked for";
    // The port is known only once the server listens, so the row holds PORT and faults() fills in
    // the number.
    QTest::newRow("200 KB header line") << QStringLiteral("/huge-header") << wait << int(Nexo::ErrorConnectionBroken)
                                        << "response header from http://127.0.0.1:PORT/huge-header is too large";
    QTest::newRow("not HTTP at all") << QStringLiteral("/not-http") << wait << int(Nexo::ErrorConnectionBroken) << QString();
    // Not a path but a keyword that faults() turns into the URL of a closed port.
    QTest::newRow("connection refused") << QStringLiteral("refused") << wait << int(Nexo::ErrorCouldNotConnect) << QString();
    // The .invalid domain is reserved and never resolves, so the lookup fails on any network.
    QTest::newRow("unknown host") << QStringLiteral("http://no-such-host.tolvex.invalid/RPC2") << wait << int(Nexo::ErrorUnknownHost) << QString();
}

void HostileTransportTest::faults()
{
    QFETCH(QString, target);
    QFETCH(QString, connectTimeout);
    QFETCH(int, code);
    QFETCH(QString, text);

    FaultServer server;
    QVERIFY(server.isListening());
    // Large enough that half of it is not a whole response, small enough to send at once.
    server.body = HostileDocs::manyValues(2000);

    QUrl url;
    if (target == QLatin1String("refused")) {
        // The listener only reserves a free port number. It is destroyed at the end of this block,
        // before the call is made, so nothing accepts connections on that port any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(closed.serverPort()));
    } else {
        // A leading slash marks a path on the fault server; anything else is taken as a complete
        // URL.
        url = target.startsWith(QLatin1Char('/')) ? server.url(target) : QUrl(target);
    }
    QMap<QString, QString> metaData;
    if (!connectTimeout.isEmpty())
        metaData.insert(QStringLiteral("ConnectTimeout"), connectTimeout);

    // Carries the row's name, so an outcome left over from another row would not match.
    const QVariant id(QStringLiteral("call-%1").arg(QLatin1String(QTest::currentDataTag())));
    QVERIFY2(run(url, metaData, id), "the call never finished");
    // Both counts must be exactly 1: a broken connection could be noticed at more than one point,
    // but the caller may hear of it only once.
    QCOMPARE(seen.finished, 1);
    QCOMPARE(seen.outcomes.size(), 1);
    const Outcomes::Outcome &o = seen.outcomes.first();
    QVERIFY2(!o.isMessage, "a broken response was reported as a message");
    QCOMPARE(o.id, id);
    // Not QCOMPARE, so that a wrong code is printed together with the fault text that explains it.
    QVERIFY2(o.code == code, qPrintable(QStringLiteral("code %1: %2").arg(o.code).arg(o.text)));
    QVERIFY(!o.text.isEmpty());
    // Changes only rows that contain PORT; the others keep their text as it is.
    text.replace(QLatin1String("PORT"), QString::number(url.port()));
    QVERIFY2(o.text.contains(text), qPrintable(o.text));
}

void HostileTransportTest::hostileBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code"); // 0: a message

    using namespace HostileDocs;
    // Arrives as a message although the nesting goes past the decoder's bound, because the excess
    // is dropped from the value and does not fail the call.
    QTest::newRow("100,000 nested arrays") << nestedArrays(100000) << 0;
    QTest::newRow("300,000 nested plain elements") << nestedPlain(300000) << 0;
    // Entity bodies end with -1, the code of every body the decoder refuses, and not with one of
    // the transport's codes, since the HTTP exchange itself went well.
    QTest::newRow("billion laughs") << billionLaughs() << -1;
    QTest::newRow("quadratic blow-up") << quadraticBlowup() << -1;
    QTest::newRow("external entity") << externalEntity("file:///etc/passwd") << -1;
    QTest::newRow("20 MiB string") << bigString(20 * 1024 * 1024) << 0;
    QTest::newRow("invalid UTF-8") << message("<value><string>\xc3\x28</string></value>") << -1;
    QTest::newRow("NUL byte") << message(QByteArray("<value><string>a\0b</string></value>", 36)) << -1;
    // A well-formed fault is the server's own answer, so its faultCode 4 must reach the caller
    // unchanged and not become -1.
    QTest::newRow("server fault")
        << QByteArray("<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                      "<member><name>faultCode</name><value><int>4</int></value></member>"
                      "<member><name>faultString</name><value><string>Too many</string></value></member>"
                      "</struct></value></fault></methodResponse>")
        << 4;
}

void HostileTransportTest::hostileBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);

    FaultServer server;
    server.body = body;
    const QVariant id(42);
    QVERIFY2(run(server.url(QStringLiteral("/serve")), {}, id), "the call never finished");
    QCOMPARE(seen.finished, 1);
    QCOMPARE(seen.outcomes.size(), 1);
    const Outcomes::Outcome &o = seen.outcomes.first();
    QCOMPARE(o.id, id);
    if (code == 0) {
        QVERIFY2(o.isMessage, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
        // Only the number of values is checked here; their depth and content are covered by the
        // decode tests.
        QCOMPARE(o.values.size(), 1);
    } else {
        QVERIFY(!o.isMessage);
        QCOMPARE(o.code, code);
    }
}

// Bytes after the announced body must not become the answer to the next call on a
// kept-alive connection.
void HostileTransportTest::noResponseSmuggledOntoTheNextCall()
{
    FaultServer server;
    QObject owner;
    // The identifiers 1 and 2 double as the arguments of the calls, so a swapped answer shows up
    // in the values even when the identifier is right.
    Query *first = Query::create(1, &owner);
    Query *second = Query::create(2, &owner);
    seen.outcomes.clear();
    seen.finished = 0;
    // Both queries report to the same receiver, which makes the finished counter run to 2 and
    // keeps the outcomes in the order of the calls.
    seen.watch(first);
    seen.watch(second);

    first->call(server.url(QStringLiteral("/smuggle")), QStringLiteral("echo"), {QVariant(1)}, {});
    // The second call must wait for the first to finish. Started earlier, it could not take over
    // the first one's connection, and leftover bytes there would never meet it.
    QTRY_COMPARE_WITH_TIMEOUT(seen.finished, 1, 30000);
    second->call(server.url(QStringLiteral("/echo")), QStringLiteral("echo"), {QVariant(2)}, {});
    QTRY_COMPARE_WITH_TIMEOUT(seen.finished, 2, 30000);

    QCOMPARE(seen.outcomes.size(), 2);
    // Entry 0 must be call 1 with the value 1, and entry 1 call 2 with the value 2. An answer
    // taken from the leftover bytes would put other values into the second entry.
    for (int i = 0; i < 2; ++i) {
        const Outcomes::Outcome &o = seen.outcomes.at(i);
        QVERIFY2(o.isMessage, qPrintable(o.text));
        QCOMPARE(o.id, QVariant(i + 1));
        QCOMPARE(o.values, QVariantList{i + 1});
    }
    // Two requests for two calls: neither was sent again, and the second answer really came from
    // the server.
    QCOMPARE(server.requests, 2);
}

// The text goes into the XML as it is, without escaping, so callers must pass text free of markup
// characters.
static QByteArray faultDocument(int code, const QByteArray &text)
{
    return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
           "<member><name>faultCode</name><value><int>" + QByteArray::number(code) + "</int></value></member>"
           "<member><name>faultString</name><value><string>" + text + "</string></value></member>"
           "</struct></value></fault></methodResponse>";
}

void HostileTransportTest::faultWithErrorStatus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString status500 = QStringLiteral("/status-500");
    // A body that decodes as a fault says more than the status line, so its code and text win over
    // the HTTP status.
    QTest::newRow("fault with 500") << status500 << faultDocument(7, "No such method") << 7 << "No such method";
    QTest::newRow("fault with 404") << QStringLiteral("/status-404") << faultDocument(-32601, "not found") << -32601 << "not found";
    // Anything else keeps the status.
    QTest::newRow("message with 500") << status500 << FaultServer::echoResponse("5") << int(Nexo::ErrorHttpStatus)
                                      << "HTTP status 500 Internal Server Error";
    QTest::newRow("HTML with 500") << status500 << QByteArray("<html><body>oops</body></html>") << int(Nexo::ErrorHttpStatus)
                                   << "HTTP status 500";
    // Starts like a fault but is never closed, so no code can be taken from it and the status is
    // reported.
    QTest::newRow("broken XML with 500") << status500 << QByteArray("<methodResponse><fault>") << int(Nexo::ErrorHttpStatus)
                                         << "HTTP status 500";
    QTest::newRow("empty 500") << status500 << QByteArray() << int(Nexo::ErrorHttpStatus) << "HTTP status 500";
    // The text alone fills MaxErrorBodySize, so the tags around it push the document over that
    // size. The whole fault is then not available, and code 7 must not appear.
    QTest::newRow("fault larger than an error page is kept") << status500
                                                             << faultDocument(7, QByteArray(Nexo::MaxErrorBodySize, 'x'))
                                                             << int(Nexo::ErrorHttpStatus) << "HTTP status 500";
}

void HostileTransportTest::faultWithErrorStatus()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, text);

    FaultServer server;
    server.body = body;
    QVERIFY2(run(server.url(path), {}, QVariant(1)), "the call never finished");
    QCOMPARE(seen.finished, 1);
    QCOMPARE(seen.outcomes.size(), 1);
    const Outcomes::Outcome &o = seen.outcomes.first();
    // Holds for every row, including the one whose body is a proper message.
    QVERIFY(!o.isMessage);
    QVERIFY2(o.code == code, qPrintable(QStringLiteral("code %1: %2").arg(o.code).arg(o.text)));
    QVERIFY2(o.text.contains(text), qPrintable(o.text));
}

// One byte a second keeps every idle check quiet; only the deadline ends the call.
void HostileTransportTest::deadlineAgainstATricklingServer()
{
    FaultServer server;
    server.body = FaultServer::echoResponse("5");
    // The two settings use different units: "ConnectTimeout" is in seconds, "Timeout" in
    // milliseconds. A byte each second keeps restarting the 2 s idle limit, so the 2.5 s deadline
    // is reached after about two bytes, long before the response is complete.
    QVERIFY2(run(server.url(QStringLiteral("/trickle")), {{QStringLiteral("ConnectTimeout"), QStringLiteral("2")},
                                                          {QStringLiteral("Timeout"), QStringLiteral("2500")}},
                 QVariant(1)),
             "the call never finished");
    QCOMPARE(seen.outcomes.size(), 1);
    const Outcomes::Outcome &o = seen.outcomes.first();
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, int(Nexo::ErrorTimeout));
    // The idle limit reports ErrorTimeout as well, so only the text proves that the deadline ended
    // the call.
    QVERIFY2(o.text.contains(QLatin1String("deadline of 2.5 s")), qPrintable(o.text));
}

void HostileTransportTest::sizeBound_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<QString>("text");

    // The announced length of 2 MiB, 2097152 bytes, is twice the limit, so the call can be refused
    // from the header alone.
    QTest::newRow("announced") << QStringLiteral("/serve") << 2 * 1024 * 1024 << "announces 2097152 bytes, more than the 1048576";
    // The body set here is only 64 KiB, far below the limit, so the fault has to come from
    // counting the bytes as they arrive.
    QTest::newRow("streamed without end") << QStringLiteral("/stream") << 64 * 1024 << "larger than the 1048576 bytes allowed";
}

void HostileTransportTest::sizeBound()
{
    QFETCH(QString, path);
    QFETCH(int, bodySize);
    QFETCH(QString, text);

    FaultServer server;
    // Blanks are not a valid response: a body that got past the size limit would end with the
    // decoder's -1 and not with ErrorTooLarge.
    server.body = QByteArray(bodySize, ' ');
    QVERIFY2(run(server.url(path), {{QStringLiteral("MaxResponseSize"), QStringLiteral("1048576")}}, QVariant(1)),
             "the call never finished");
    QCOMPARE(seen.outcomes.size(), 1);
    const Outcomes::Outcome &o = seen.outcomes.first();
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, int(Nexo::ErrorTooLarge));
    QVERIFY2(o.text.contains(text), qPrintable(o.text));
    // The transfer stopped: the server never got to the end of what it would send.
    QVERIFY2(server.streamed < 256 * 1024 * 1024, qPrintable(QString::number(server.streamed)));
}

QTEST_GUILESS_MAIN(HostileTransportTest)
#include "tst_hostile_transport.moc"
