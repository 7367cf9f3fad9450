// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "protocolpeer.h"
#include "warningcatcher.h"

#include "query_p.h"

#include <TolvexClient/faultcode.h>

#include <QtTest/QtTest>

using Tolvex::Client;
using Tolvex::Query;

using Headers = QList<QPair<QByteArray, QByteArray>>;
Q_DECLARE_METATYPE(Headers)

// Headers, cookies and compression, checked on what a real peer received and sent.
class RequestOptionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(peer.start()); }
    void headers_data();
    void headers();
    void headersThatCannotBeSent_data();
    void headersThatCannotBeSent();
    void cookies();
    void cookiesWithCallsInFlight();
    void compression_data();
    void compression();
    void encodedBodies_data();
    void encodedBodies();
    void offIsAsBefore();

private:
    // One call through a handle; its values, or "fault CODE: TEXT".
    QVariant run(Client &client, const QString &method, const QVariantList &args = {}, const Headers &perCall = {})
    {
        HandleOutcome outcome;
        Query *query = client.query(method, args);
        for (const auto &header : perCall)
            query->setRawHeader(header.first, header.second);
        outcome.watch(query, &client);
        if (!outcome.wait())
            return QStringLiteral("no outcome");
        if (outcome.faults)
            return QStringLiteral("fault %1: %2").arg(outcome.code).arg(outcome.text);
        return outcome.values.value(0);
    }
    // The header lines the peer received, by lower-case name.
    QMultiMap<QByteArray, QByteArray> received(Client &client, const Headers &perCall = {})
    {
        QMultiMap<QByteArray, QByteArray> byName;
        for (const QVariant &line : run(client, QStringLiteral("headers"), {}, perCall).toList()) {
            const QByteArray text = line.toString().toLatin1();
            const int colon = text.indexOf(':');
            byName.insert(text.left(colon).toLower(), text.mid(colon + 1).trimmed());
        }
        return byName;
    }

    ProtocolPeer peer;
};

void RequestOptionsTest::headers_data()
{
    QTest::addColumn<Headers>("onClient");
    QTest::addColumn<Headers>("perCall");
    QTest::addColumn<QByteArray>("name");     // lower case
    QTest::addColumn<QByteArray>("expected"); // empty: not sent
    QTest::addColumn<int>("warnings");
    const QByteArray port = QByteArray::number(peer.url().port());
    QTest::newRow("client") << Headers{{"X-Token", "abc"}} << Headers{} << QByteArray("x-token") << QByteArray("abc") << 0;
    QTest::newRow("replaced in another case") << Headers{{"X-Token", "a"}, {"x-TOKEN", "b"}} << Headers{}
                                              << QByteArray("x-token") << QByteArray("b") << 0;
    QTest::newRow("removed by an empty value") << Headers{{"X-Token", "a"}, {"x-token", ""}} << Headers{}
                                               << QByteArray("x-token") << QByteArray() << 0;
    QTest::newRow("per call") << Headers{} << Headers{{"X-Trace", "7"}} << QByteArray("x-trace") << QByteArray("7") << 0;
    QTest::newRow("per call over the client's") << Headers{{"X-Token", "a"}} << Headers{{"x-token", "b"}}
                                                << QByteArray("x-token") << QByteArray("b") << 0;
    QTest::newRow("per call keeps the client's away") << Headers{{"X-Token", "a"}} << Headers{{"X-Token", ""}}
                                                      << QByteArray("x-token") << QByteArray() << 0;
    QTest::newRow("value bytes as given") << Headers{{"X-Bytes", "caf\xe9 \"q\"; a=b"}} << Headers{}
                                          << QByteArray("x-bytes") << QByteArray("caf\xe9 \"q\"; a=b") << 0;
    QTest::newRow("Content-Type") << Headers{{"Content-Type", "text/plain"}} << Headers{}
                                  << QByteArray("content-type") << QByteArray("text/xml; charset=utf-8") << 1;
    QTest::newRow("Host, per call") << Headers{} << Headers{{"host", "elsewhere"}}
                                    << QByteArray("host") << QByteArray("127.0.0.1:" + port) << 1;
    QTest::newRow("Transfer-Encoding") << Headers{{"TRANSFER-ENCODING", "chunked"}} << Headers{}
                                       << QByteArray("transfer-encoding") << QByteArray() << 1;
    QTest::newRow("Content-Length") << Headers{{"Content-Length", "1"}} << Headers{{"Content-Length", "2"}}
                                    << QByteArray("content-length")
                                    << QByteArray::number(Tolvex::QueryPrivate::markupCall(QStringLiteral("headers"), {}).size()) << 2;
}

void RequestOptionsTest::headers()
{
    QFETCH(Headers, onClient);
    QFETCH(Headers, perCall);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QFETCH(int, warnings);
    WarningCatcher catcher;
    Client client(peer.url());
    for (const auto &header : onClient)
        client.setRawHeader(header.first, header.second);
    const QMultiMap<QByteArray, QByteArray> got = received(client, perCall);
    QVERIFY2(!got.isEmpty(), "no headers came back");
    QCOMPARE(got.values(name), expected.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{expected});
    QCOMPARE(catcher.texts().size(), warnings);
    for (const QString &text : catcher.texts())
        QVERIFY2(text.startsWith(QLatin1String("Request header not set")), qPrintable(text));
}

void RequestOptionsTest::headersThatCannotBeSent_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("perCall");
    for (const bool perCall : {false, true}) {
        const char *where = perCall ? "per call" : "client";
        QTest::addRow("%s: LF in the value", where) << QByteArray("X-A") << QByteArray("a\nX-Evil: 1") << perCall;
        QTest::addRow("%s: CR in the value", where) << QByteArray("X-A") << QByteArray("a\rb") << perCall;
        QTest::addRow("%s: NUL in the value", where) << QByteArray("X-A") << QByteArray("a\0b", 3) << perCall;
        QTest::addRow("%s: CR LF in the name", where) << QByteArray("X-A\r\nX-B") << QByteArray("1") << perCall;
        QTest::addRow("%s: NUL in the name", where) << QByteArray("X\0A", 3) << QByteArray("1") << perCall;
        QTest::addRow("%s: colon in the name", where) << QByteArray("X-A: b") << QByteArray("1") << perCall;
        QTest::addRow("%s: empty name", where) << QByteArray() << QByteArray("1") << perCall;
    }
}

void RequestOptionsTest::headersThatCannotBeSent()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, perCall);
    Client client(peer.url());
    if (!perCall)
        client.setRawHeader(name, value);
    const QString outcome = run(client, QStringLiteral("add"), {2, 3},
                                perCall ? Headers{{name, value}} : Headers{}).toString();
    QVERIFY2(outcome.startsWith(QLatin1String("fault 111: A request header for")), qPrintable(outcome));
    // Neither part is shown: a header may carry a secret.
    QVERIFY(!outcome.contains(QLatin1String("X-Evil")));
}

void RequestOptionsTest::cookies()
{
    Client alice(peer.url());
    alice.setCookiesEnabled(true);
    Client bob(peer.url());
    bob.setCookiesEnabled(true);
    Client plain(peer.url());
    QVERIFY(!plain.isCookiesEnabled());

    QCOMPARE(run(alice, QStringLiteral("login"), {QStringLiteral("alice-secret")}).toString(),
             QStringLiteral("welcome alice-secret"));
    QCOMPARE(run(plain, QStringLiteral("login"), {QStringLiteral("plain-secret")}).toString(),
             QStringLiteral("welcome plain-secret"));
    QCOMPARE(run(alice, QStringLiteral("cookie")).toString(), QStringLiteral("session=alice-secret"));
    QCOMPARE(run(alice, QStringLiteral("cookie")).toString(), QStringLiteral("session=alice-secret"));
    QCOMPARE(run(bob, QStringLiteral("cookie")).toString(), QString()); // never another client's
    QCOMPARE(run(plain, QStringLiteral("cookie")).toString(), QString()); // off: nothing kept

    // A fault says nothing of the session.
    const QString fault = run(alice, QStringLiteral("fail"), {3, QStringLiteral("no")}).toString();
    QVERIFY2(fault.startsWith(QLatin1String("fault 3")) && !fault.contains(QLatin1String("secret")), qPrintable(fault));

    // Off and on again: a new, empty store.
    alice.setCookiesEnabled(false);
    QCOMPARE(run(alice, QStringLiteral("cookie")).toString(), QString());
    alice.setCookiesEnabled(true);
    QCOMPARE(run(alice, QStringLiteral("cookie")).toString(), QString());
}

// The store outlives its client until the last transfer that names it has gone (the
// sanitizer run checks that it goes then), and a later client starts empty.
void RequestOptionsTest::cookiesWithCallsInFlight()
{
    {
        Client client(peer.url());
        client.setCookiesEnabled(true);
        QCOMPARE(run(client, QStringLiteral("login"), {QStringLiteral("carol")}).toString(), QStringLiteral("welcome carol"));
        client.query(QStringLiteral("sleep"), {0.5});
        client.query(QStringLiteral("cookie"));
        QTest::qWait(100); // both transfers under way
    }
    Client next(peer.url());
    next.setCookiesEnabled(true);
    QCOMPARE(run(next, QStringLiteral("cookie")).toString(), QString());
}

void RequestOptionsTest::compression_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("gzip") << "gzip";
    QTest::newRow("deflate") << "deflate";
}

void RequestOptionsTest::compression()
{
    QFETCH(QString, encoding);
    Client client(peer.url());
    client.setCompressionEnabled(true);
    QCOMPARE(received(client).values("accept-encoding"), QList<QByteArray>{"gzip, deflate"});
    const int size = 300000;
    QCOMPARE(run(client, QStringLiteral("text"), {size, encoding}).toString(), QString(size, QLatin1Char('x')));
    QCOMPARE(run(client, QStringLiteral("last_encoding")).toString(), encoding);
}

void RequestOptionsTest::encodedBodies_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<QString>("fault");
    // 64 KiB of gzip that inflates to 64 MiB: stopped at the bound, not held.
    QTest::newRow("bomb, asked for") << QByteArray("/bomb") << true << "fault 109: The response from";
    QTest::newRow("bomb, not asked for") << QByteArray("/bomb") << false << "fault 108: The response from";
    QTest::newRow("an encoding never asked for") << QByteArray("/brotli") << true << "fault 108: The response from";
}

void RequestOptionsTest::encodedBodies()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, compression);
    QFETCH(QString, fault);
    Client client(peer.url(path.constData()));
    client.setCompressionEnabled(compression);
    client.setMaximumResponseSize(1024 * 1024);
    const QString outcome = run(client, QStringLiteral("add"), {2, 3}).toString();
    QVERIFY2(outcome.startsWith(fault), qPrintable(outcome));
}

// Turned on and off again, every feature leaves the request as a fresh client's.
void RequestOptionsTest::offIsAsBefore()
{
    Client fresh(peer.url());
    Client toggled(peer.url());
    toggled.setCompressionEnabled(true);
    toggled.setCookiesEnabled(true);
    toggled.setRawHeader("X-Token", "abc");
    QVERIFY(received(toggled).contains("x-token"));
    toggled.setCompressionEnabled(false);
    toggled.setCookiesEnabled(false);
    toggled.setRawHeader("X-Token", QByteArray());
    const QVariant before = run(fresh, QStringLiteral("headers"));
    QCOMPARE(run(toggled, QStringLiteral("headers")), before);
    for (const QVariant &line : before.toList()) {
        QVERIFY(!line.toString().startsWith(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive));
        QVERIFY(!line.toString().startsWith(QLatin1String("Cookie"), Qt::CaseInsensitive));
    }
}

QTEST_GUILESS_MAIN(RequestOptionsTest)
#include "tst_requestoptions.moc"
