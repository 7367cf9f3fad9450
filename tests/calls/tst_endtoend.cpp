// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "outcomes.h"

#include <TolvexClient/client.h>

#include <Nexo/nexo.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using Tolvex::Client;


// Calls against Python's standard XML-RPC server, a real and independent peer.
class EndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this before each test function and each data row, so the tests can expect an
    // exact number of outcomes in the shared receiver without counting those of an earlier row.
    void init() { receiver.outcomes.clear(); }
    void overloads_data();
    void overloads();
    void roundTrip_data();
    void roundTrip();
    void lineEndsArrive_data();
    void lineEndsArrive();
    void unencodableNeverSent();
    void serverFault();
    void transportFaults_data();
    void transportFaults();
    void fiftyInFlight();

private:
    // Returns the parameters as the peer echoed them. A timeout or a fault comes back as a list
    // holding one descriptive string, so the caller's comparison fails with that text in its
    // output.
    QVariantList echo(const QVariantList &args);
    // Usable once initTestCase() has read the port. The data functions run after it, so they may
    // call this too.
    QUrl url(const char *path = "/RPC2") const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
    }
    // Sends both kinds of outcome to the shared receiver. Without an id the call carries an
    // invalid QVariant.
    void call(Client &client, const QString &method, const QVariantList &args, const QVariant &id = QVariant())
    {
        client.call(method, args, &receiver, SLOT(onMessage(QVariantList, QVariant)), &receiver,
                    SLOT(onFault(int, QString, QVariant)), id);
    }

    QProcess peer;
    int port = 0;
    Outcomes receiver;
};

void EndToEndTest::initTestCase()
{
    // Stdout has to stay readable here because the port number arrives on it; stderr goes straight
    // through to the test's own output.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(TOLVEX_TEST_PYTHON), {QStringLiteral(TOLVEX_TEST_DATA_DIR "/xmlrpc_peer.py")});
    QVERIFY(peer.waitForStarted());
    // Waits up to 20 seconds for the peer's first line, which must be its port. Text that isn't a
    // number turns into 0 and fails the check below, and a failure in this function keeps the
    // tests from running.
    QVERIFY(peer.waitForReadyRead(20000));
    port = peer.readLine().trimmed().toInt();
    QVERIFY(port > 0);
}

void EndToEndTest::cleanupTestCase()
{
    peer.kill();
    // Waiting after the kill lets the process end before its QProcess is destroyed.
    peer.waitForFinished();
}

QVariantList EndToEndTest::echo(const QVariantList &args)
{
    Client client(url());
    call(client, QStringLiteral("echo"), args);
    // qWaitFor() keeps the event loop running, which the network traffic and the slots depend on.
    if (!QTest::qWaitFor([&] { return !receiver.outcomes.isEmpty(); }, 20000))
        return {QStringLiteral("no outcome")};
    // Taking the outcome out leaves the receiver empty, so a test can call echo() again without
    // reading an old result.
    const Outcomes::Outcome o = receiver.outcomes.takeFirst();
    if (!o.isMessage)
        return {QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)};
    // The reply has one value, the array of parameters. If there is none, value(0) gives an
    // invalid QVariant and thus an empty list, not an out-of-range access.
    return o.values.value(0).toList();
}

void EndToEndTest::overloads_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QVariantList>("expected"); // the echoed parameters

    const QDateTime when(QDate(1998, 7, 17), QTime(14, 8, 55), Qt::UTC);
    QTest::newRow("list") << 0 << QVariantList{1, QStringLiteral("two")};
    // The list is a single argument here, so one parameter comes back, whereas row "list" spreads
    // its two elements over two parameters.
    QTest::newRow("variant") << 1 << QVariantList{QVariant(QVariantList{1, 2})};
    // Written as a subtraction because 2147483648 doesn't fit an int: negating that literal would
    // give a wider type, and the row needs an int.
    QTest::newRow("int") << 2 << QVariantList{-2147483647 - 1};
    QTest::newRow("bool") << 3 << QVariantList{true};
    QTest::newRow("double") << 4 << QVariantList{3.14159265358979};
    QTest::newRow("string") << 5 << QVariantList{QStringLiteral("grüße")};
    // The explicit length keeps all three bytes; without it the array would end at the leading
    // zero byte.
    QTest::newRow("bytes") << 6 << QVariantList{QByteArray("\x00\xff\x10", 3)};
    QTest::newRow("datetime") << 7 << QVariantList{when};
    // Each string becomes a parameter of its own, so three come back, not one list of three.
    QTest::newRow("string list") << 8 << QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
}

void EndToEndTest::overloads()
{
    QFETCH(int, form);
    QFETCH(QVariantList, expected);

    Client client(url());
    const QString m = QStringLiteral("echo");
    const char *ms = SLOT(onMessage(QVariantList, QVariant));
    const char *fs = SLOT(onFault(int, QString, QVariant));
    Outcomes *r = &receiver;
    const QVariant id(form);
    // The conversions pick the overload: expected.at(0) is a QVariant, so passing it as it is
    // would select the variant form in every case. The form number doubles as the call's id.
    switch (form) {
    case 0: client.call(m, expected, r, ms, r, fs, id); break;
    case 1: client.call(m, expected.at(0), r, ms, r, fs, id); break;
    case 2: client.call(m, expected.at(0).toInt(), r, ms, r, fs, id); break;
    case 3: client.call(m, expected.at(0).toBool(), r, ms, r, fs, id); break;
    case 4: client.call(m, expected.at(0).toDouble(), r, ms, r, fs, id); break;
    case 5: client.call(m, expected.at(0).toString(), r, ms, r, fs, id); break;
    case 6: client.call(m, expected.at(0).toByteArray(), r, ms, r, fs, id); break;
    case 7: client.call(m, expected.at(0).toDateTime(), r, ms, r, fs, id); break;
    case 8: client.call(m, QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, r, ms, r, fs, id); break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY2(o.isMessage, qPrintable(o.text));
    QCOMPARE(o.id, id);
    QCOMPARE(o.values.value(0).toList(), expected);
}

void EndToEndTest::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");

    // The sequence ]]> ends a CDATA section, so it can't stand in one unchanged, and &amp; must
    // return as five characters, not as a single ampersand.
    QTest::newRow("markup in strings") << QVariant(QStringLiteral("a]]>b <tag> & &amp; ]]]]>>"));
    QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Ωμέγα, 日本語, emoji 😀"));
    QTest::newRow("whitespace only") << QVariant(QStringLiteral("  \n\t "));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String("")));
    QTest::newRow("doubles") << QVariant(QVariantList{0.1, 1.0 / 3.0, 1e300, -2.5e-300, 1234567.0, 0.0});
    QTest::newRow("int limits") << QVariant(QVariantList{2147483647, -2147483647 - 1, 0});
    QTest::newRow("booleans") << QVariant(QVariantList{true, false});
    // Covers every byte value, zero included. As 256 = 3 × 85 + 1, the base64 text also ends in
    // padding.
    QByteArray all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QTest::newRow("base64") << QVariant(all);
    QTest::newRow("empty base64") << QVariant(QByteArray(""));
    QTest::newRow("utc") << QVariant(QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59), Qt::UTC));
    // 14:08:55 at five hours behind UTC is 19:08:55 UTC. QDateTime compares moments, so an echo
    // that names the same moment with another offset is equal.
    QTest::newRow("offset") << QVariant(QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55), Qt::OffsetFromUTC, -5 * 3600));
    // Combines a member name that needs escaping, a non-ASCII one, and an empty list and map,
    // which must survive as empty values inside a list.
    QVariantMap inner{{QStringLiteral("a&b"), QVariantList{1, QVariantList{}, QVariantMap{}}},
                      {QStringLiteral("ключ"), QStringLiteral("значение")}};
    QTest::newRow("nested") << QVariant(QVariantList{
        QVariantMap{{QStringLiteral("inner"), inner}, {QStringLiteral("list"), QVariantList{1.5, QStringLiteral("x")}}},
        QVariantList{QVariantList{QVariantList{42}}}});
}

void EndToEndTest::roundTrip()
{
    QFETCH(QVariant, value);
    const QVariantList echoed = echo({value});
    QCOMPARE(echoed.size(), 1);
    // When echo() fails it also returns one element, so the size check passes and this comparison
    // shows the fault text.
    QCOMPARE(echoed.at(0), value);
    // QVariant comparison can convert between types, for example between int and double, so the
    // type is checked separately.
    QCOMPARE(echoed.at(0).userType(), value.userType());
}

void EndToEndTest::lineEndsArrive_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("value");

    const QString received = QStringLiteral("received");
    // An XML parser turns a literal CR or CR LF into LF, so a CR arrives intact only if it is sent
    // as a character reference.
    QTest::newRow("CR") << received << QVariant(QStringLiteral("a\rb"));
    QTest::newRow("LF") << received << QVariant(QStringLiteral("a\nb"));
    QTest::newRow("CR LF") << received << QVariant(QStringLiteral("a\r\nb"));
    QTest::newRow("lone CR") << received << QVariant(QStringLiteral("\r"));
    // The first ]] and > are separated only by a CR, so losing it would form a CDATA end; the last
    // three characters are a real one.
    QTest::newRow("CR next to a cdata end") << received << QVariant(QStringLiteral("]]\r>\r\n]]>"));
    QTest::newRow("member names") << received
                                  << QVariant(QVariantMap{{QStringLiteral("a\rb"), QStringLiteral("\r\n")},
                                                          {QStringLiteral("c\r\nd"), QStringLiteral("\n")}});
    QTest::newRow("method name") << QStringLiteral("received\r\nwith\rline ends") << QVariant(QStringLiteral("x"));
}

// What the server's parser read, reported back as bytes: CR, LF and CR LF arrive as
// they were, in strings, member names and the method name.
void EndToEndTest::lineEndsArrive()
{
    QFETCH(QString, method);
    QFETCH(QVariant, value);

    Client client(url());
    call(client, method, {value});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY2(o.isMessage, qPrintable(o.text));
    // JSON writes a CR inside a string as an escape, so the report itself is not subject to
    // line-end conversion on its way back.
    const QByteArray json = o.values.value(0).toByteArray();
    QJsonParseError error;
    // The brackets make the report an array, a top level that the parser accepts even where it
    // refuses a bare string. The value is then taken out again as element 0.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(document.array().toVariantList().value(0), value);
}

// An argument without an XML-RPC form ends the call on the client: nothing reaches the
// server (which would otherwise answer for add() without its arguments).
void EndToEndTest::unencodableNeverSent()
{
    Client client(url());
    // The number 2 would fit an int, but the type decides: qlonglong is refused. The fault text
    // counts arguments from 1 and names the first one.
    call(client, QStringLiteral("add"), {QVariant(qlonglong(2)), QVariant(3u)}, 5);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, 112);
    QCOMPARE(o.text, QStringLiteral("argument cannot be encoded: argument 1: qlonglong has no XML-RPC form"));
    QCOMPARE(o.id, QVariant(5));
}

void EndToEndTest::serverFault()
{
    Client client(url());
    // The peer's fail method answers with a fault built from its two arguments, so code 4 and the
    // text, markup included, must come back unchanged.
    call(client, QStringLiteral("fail"), {4, QStringLiteral("Too many parameters <&>")}, QStringLiteral("f"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, 4);
    QCOMPARE(o.text, QStringLiteral("Too many parameters <&>"));
    QCOMPARE(o.id, QVariant(QStringLiteral("f")));
}

void EndToEndTest::transportFaults_data()
{
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("mentions");

    // Listening briefly gets a free port from the system. Its number must be read before close(),
    // and after that nothing listens there, so a connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(closed.serverPort()));
    closed.close();

    QTest::newRow("404") << url("/nowhere") << int(Nexo::ErrorHttpStatus) << QStringLiteral("404");
    QTest::newRow("refused") << refused << int(Nexo::ErrorCouldNotConnect) << QStringLiteral("127.0.0.1");
}

void EndToEndTest::transportFaults()
{
    QFETCH(QUrl, target);
    QFETCH(int, code);
    QFETCH(QString, mentions);

    Client client(target);
    call(client, QStringLiteral("echo"), {1}, 9);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 20000);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, code);
    QVERIFY2(o.text.contains(mentions), qPrintable(o.text));
    QCOMPARE(o.id, QVariant(9));
}

void EndToEndTest::fiftyInFlight()
{
    Client client(url());
    // The loop issues all fifty calls before the event loop runs again, so they are pending
    // together.
    for (int i = 0; i < 50; ++i)
        call(client, QStringLiteral("add"), {i, 1000}, i);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 50, 60000);
    // Gives a surplus outcome time to show up, since the wait above stops as soon as it sees
    // fifty.
    QTest::qWait(50);
    QCOMPARE(receiver.outcomes.size(), 50);
    // Fifty outcomes could still hide one reported twice and one lost; fifty different ids rule
    // that out.
    QSet<int> seen;
    for (const Outcomes::Outcome &o : qAsConst(receiver.outcomes)) {
        QVERIFY2(o.isMessage, qPrintable(o.text));
        const int id = o.id.toInt();
        // Ties the result to its own call: id 7 must bring 1007, so answers swapped between calls
        // are noticed.
        QCOMPARE(o.values, QVariantList{id + 1000});
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 50);
    // Polled because a query may be deleted only after its outcome has been delivered.
    QTRY_VERIFY(client.findChildren<QObject *>().isEmpty()); // every query deleted
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
