// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// A second, independent XML-RPC implementation as the server: xmlrpc-c's Abyss server
// reads every request Tolvex writes and Tolvex reads what xmlrpc-c writes.
#include "peercall.h"

#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

using Tolvex::Client;

// Starts the abyss_echo program, takes its port from the line it prints, and calls its three
// methods, each test through a client of its own. roundTrip() sends values through echo and
// compares what returns. An error that writing and reading share could cancel out there, so
// valuesXmlrpcCWrites() also reads a struct that the server composed itself. serverFault() covers
// the error path. The method names and the expected sample values must be kept in step with
// abyss_echo.c.
class PeerXmlrpcCTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void valuesXmlrpcCWrites();
    void serverFault();

private:
    // Built on each use, because the port is 0 until initTestCase() has run.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port)); }

    QProcess peer;
    int port = 0;
};

void PeerXmlrpcCTest::initTestCase()
{
    // The path is a build setting and may be empty; then, or if the program is missing, the whole
    // class is skipped.
    const QString server = QStringLiteral(TOLVEX_ABYSS_ECHO);
    if (server.isEmpty() || !QFileInfo(server).isExecutable())
        QSKIP("xmlrpc-c is not installed (Debian: libxmlrpc-core-c3-dev); reconfigure after installing it");
    // Started without an argument, so the server keeps Abyss's default connection limit. It
    // listens before it prints the port, so the first call can connect at once.
    port = startPeer(peer, server, {}).toInt();
    QVERIFY2(port > 0, "the xmlrpc-c server did not start");
}

void PeerXmlrpcCTest::cleanupTestCase()
{
    // The server does not end by itself. Waiting after the kill keeps the QProcess from being
    // destroyed while its process still runs.
    peer.kill();
    peer.waitForFinished();
}

void PeerXmlrpcCTest::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");

    // Without a time zone argument this is local time.
    const QDateTime when(QDate(1998, 7, 17), QTime(14, 8, 55));
    QTest::newRow("int") << QVariant(42);
    // Written as a subtraction because 2147483648 does not fit an int: -2147483648 would have a
    // wider type, and the QVariant would no longer hold an int.
    QTest::newRow("smallest int") << QVariant(-2147483647 - 1);
    QTest::newRow("largest int") << QVariant(2147483647);
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("double") << QVariant(3.14159265358979);
    QTest::newRow("tiny double") << QVariant(1e-300);
    QTest::newRow("huge double") << QVariant(-1.5e300);
    QTest::newRow("string") << QVariant(QStringLiteral("grüße, 日本"));
    // XML forbids a bare "]]>" in character data, so the writer has to escape or split it, here
    // twice.
    QTest::newRow("markup in a string") << QVariant(QStringLiteral("<a href=\"x\">&amp;</a> ]]> ]]>"));
    QTest::newRow("blank around a string") << QVariant(QStringLiteral("  two spaces\tand a tab\n"));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String("")));
    // The length is given because the first byte is zero, where a plain C string would end. Three
    // escapes, a space and six letters make 10.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10 binary", 10));
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("local date-time") << QVariant(when);
    QTest::newRow("array") << QVariant(QVariantList{1, QStringLiteral("two"), 3.5, true});
    QTest::newRow("empty array") << QVariant(QVariantList{});
    // The second key carries markup, so member names need escaping as well as values.
    QTest::newRow("struct") << QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b & <c>"), QStringLiteral("x")}});
    QTest::newRow("empty struct") << QVariant(QVariantMap{});
    QTest::newRow("nested") << QVariant(QVariantList{QVariantMap{{QStringLiteral("list"), QVariantList{QVariantList{1}, QVariantMap{}}}}});
}

void PeerXmlrpcCTest::roundTrip()
{
    QFETCH(QVariant, value);

    Client client(url());
    const Outcomes::Outcome o = callAndWait(client, QStringLiteral("echo"), {value});
    QVERIFY2(o.isMessage, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
    QCOMPARE(o.values.size(), 1);
    // echo returns its parameter list as one array. For 42 the values are {{42}}, echoed is {42},
    // and its first element is the 42 that was sent.
    const QVariantList echoed = o.values.first().toList();
    QCOMPARE(echoed.size(), 1);
    // Types are compared on their own because QVariant's == can convert in Qt 5: an int 1 returned
    // for true could pass as equal.
    QCOMPARE(echoed.first().userType(), value.userType());
    // xmlrpc-c writes doubles in fixed notation and gets the last digit wrong at the edge
    // of the range (1e-300 comes back as 9.999999999999993e-301): doubles compare to
    // about twelve digits, as Qt 5's QVariant compared them.
    if (value.userType() == QMetaType::Double)
        QVERIFY2(qFuzzyCompare(echoed.first().toDouble(), value.toDouble()),
                 qPrintable(QString::number(echoed.first().toDouble(), 'g', 17)));
    else
        QCOMPARE(echoed.first(), value);
}

void PeerXmlrpcCTest::valuesXmlrpcCWrites()
{
    Client client(url());
    const Outcomes::Outcome o = callAndWait(client, QStringLiteral("sample"), {});
    QVERIFY2(o.isMessage, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
    // value(0) gives an invalid QVariant if the list is empty, and toMap() then an empty map, so
    // the comparisons fail instead of reading out of range.
    const QVariantMap v = o.values.value(0).toMap();
    QCOMPARE(v.value(QStringLiteral("int")), QVariant(-2147483647 - 1));
    QCOMPARE(v.value(QStringLiteral("max")), QVariant(2147483647));
    QCOMPARE(v.value(QStringLiteral("bool")), QVariant(true));
    // As doubles, because QCOMPARE then allows for a small rounding error.
    QCOMPARE(v.value(QStringLiteral("double")).toDouble(), 3.14159265358979);
    // The server's C string holds the umlaut and the sharp s as UTF-8 bytes, so this also checks
    // the decoding.
    QCOMPARE(v.value(QStringLiteral("string")), QVariant(QStringLiteral("grüße <&> ]]>")));
    QCOMPARE(v.value(QStringLiteral("padded")), QVariant(QStringLiteral("  two spaces  ")));
    // The literal is split because "\x10a" would be read as one hex escape. The array holds four
    // bytes, the first of them zero.
    QCOMPARE(v.value(QStringLiteral("bytes")), QVariant(QByteArray("\x00\xff\x10" "a", 4)));
    QCOMPARE(v.value(QStringLiteral("when")), QVariant(QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55))));
    QCOMPARE(v.value(QStringLiteral("array")), QVariant(QVariantList{1, QStringLiteral("two"), false}));
    QCOMPARE(v.value(QStringLiteral("struct")), QVariant(QVariantMap{{QStringLiteral("inner"), 7}}));
    QCOMPARE(v.value(QStringLiteral("empty")), QVariant(QVariantList{}));
}

void PeerXmlrpcCTest::serverFault()
{
    Client client(url());
    const Outcomes::Outcome o = callAndWait(client, QStringLiteral("fault"), {});
    QVERIFY(!o.isMessage);
    // callAndWait() reports its own failures as -1000, so code 4 can only be the fault the server
    // set.
    QCOMPARE(o.code, 4);
    QCOMPARE(o.text, QStringLiteral("Too many parameters."));
}

QTEST_GUILESS_MAIN(PeerXmlrpcCTest)
#include "tst_peer_xmlrpcc.moc"
