// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Hostile response bodies through the whole decoding a query applies to a body.
#include "hostiledocs.h"

#include "query_p.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryFile>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using Tolvex::QueryPrivate;
using Tolvex::Result;

// Calls the decoder directly, with no server or query in between, so a failure here lies in
// decoding and not in transport. Qt Test runs initTestCase first and then each test once for every
// row of the _data function that shares its name.
class HostileDecodeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void documents_data();
    void documents();
    void externalReferencesAreNeverFollowed_data();
    void externalReferencesAreNeverFollowed();
    void millionTinyValues();
    void bigString();
};

void HostileDecodeTest::initTestCase()
{
    // Deep documents warn once per refused value; the text is checked in the codec tests.
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.warning=false"));
}

void HostileDecodeTest::documents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("reason"); // in the fault text when not well-formed
    QTest::addColumn<int>("depth");      // containers around the first value, -1: not checked

    using namespace HostileDocs;
    // The DTD rows expect this exact reason, which shows that the document was refused at its
    // declaration and not after entities had been expanded.
    const QString dtd = QStringLiteral("document type declarations are not accepted");
    const QString encoding = QStringLiteral("incorrectly encoded content");
    // Past the bound a container decodes as the invalid variant, so the bound plus
    // the container that holds it are left.
    const int bounded = QueryPrivate::MaxNestingDepth + 1;

    // Too much depth is no syntax error: the whole document still parses as well-formed, and the
    // bound only cuts the decoded value short.
    QTest::newRow("100,000 nested arrays") << nestedArrays(100000) << true << QString() << bounded;
    QTest::newRow("100,000 nested structs") << nestedStructs(100000) << true << QString() << bounded;
    // The nested elements lie inside a single value and form no array or struct, so the expected
    // container depth is 0.
    QTest::newRow("300,000 nested plain elements") << nestedPlain(300000) << true << QString() << 0;
    // At exactly the bound nothing is cut: the innermost int is still reached, so the expected
    // depth is the number of arrays sent, without the extra one.
    QTest::newRow("arrays just inside the bound")
        << nestedArrays(QueryPrivate::MaxNestingDepth) << true << QString() << QueryPrivate::MaxNestingDepth;
    QTest::newRow("100,000 unclosed arrays")
        << QByteArray(head() + QByteArrayLiteral("<value><array><data>").repeated(100000)) << false << QString() << -1;

    // The reader's cost grows with the square of one element's attributes.
    const QString attributes = QStringLiteral("more than 64 attributes");
    QTest::newRow("100,000 attributes on one element") << manyAttributes(100000) << false << attributes << -1;
    // The limit holds for each element, not for the document: 100,000 attributes at 64 apiece make
    // 1,562 full values and a last one with 32, and all are accepted. The depth of 1 is the array
    // around them.
    QTest::newRow("100,000 attributes over values of 64") << spreadAttributes(100000, 64) << true << QString() << 1;
    // One attribute more per value is enough: the first element already carries 65 and the
    // document is refused.
    QTest::newRow("100,000 attributes over values of 65") << spreadAttributes(100000, 65) << false << attributes
                                                          << -1;
    // Every character takes two bytes here, so the attribute limit has to hold whatever encoding
    // the body arrives in.
    QTest::newRow("100,000 attributes in UTF-16")
        << utf16(manyAttributes(100000)) << false << attributes << -1;

    QTest::newRow("billion laughs") << billionLaughs() << false << dtd << -1;
    QTest::newRow("quadratic blow-up") << quadraticBlowup() << false << dtd << -1;
    // Nothing is declared between the brackets, yet the declaration alone is enough for the
    // refusal.
    QTest::newRow("internal DTD without entities")
        << QByteArray("<!DOCTYPE methodResponse []>" + message("<value><int>1</int></value>")) << false << dtd << -1;
    // Without a DTD there is no declaration to refuse, so this fails as an unknown entity and the
    // row leaves the reason open.
    QTest::newRow("undeclared entity") << message("<value><string>&lol9;</string></value>") << false << QString() << -1;

    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
    QTest::newRow("invalid UTF-8") << message("<value><string>a\xc3\x28z</string></value>") << false << encoding << -1;
    QTest::newRow("stray 0xFF byte") << message("<value><string>a\xffz</string></value>") << false << encoding << -1;
    // 0xC0 0xAF spells the slash in two bytes although one is enough, and UTF-8 forbids such
    // longer forms.
    QTest::newRow("overlong UTF-8 slash") << message("<value><string>\xc0\xaf</string></value>") << false << encoding
                                          << -1;
    // These three bytes would decode to U+D800, half of a surrogate pair, which is not a character
    // by itself.
    QTest::newRow("UTF-8 encoded surrogate") << message("<value><string>\xed\xa0\x80</string></value>") << false
                                             << encoding << -1;
    // The length is passed explicitly because a QByteArray made from the bare literal would end at
    // the embedded NUL.
    QTest::newRow("NUL in a string") << message(QByteArray("<value><string>a\0b</string></value>", 36)) << false
                                     << QString() << -1;
    // The document is complete before the NUL, so the decoder has to read on to the end of the
    // body to notice it.
    QTest::newRow("NUL after the document") << QByteArray(message("<value><int>1</int></value>") + '\0') << false
                                            << QString() << -1;
    QTest::newRow("NUL as first byte") << QByteArray(QByteArray(1, '\0') + message("<value><int>1</int></value>"))
                                       << false << QString() << -1;
    // XML 1.0 excludes NUL even when it is written as a character reference.
    QTest::newRow("character reference to NUL") << message("<value><string>a&#0;b</string></value>") << false
                                                << QString() << -1;
    QTest::newRow("empty body") << QByteArray() << false << QString() << -1;
    QTest::newRow("only a declaration") << QByteArray("<?xml version=\"1.0\"?>") << false << QString() << -1;
}

void HostileDecodeTest::documents()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, wellFormed);
    QFETCH(QString, reason);
    QFETCH(int, depth);

    // Starts as the opposite of what is expected, so the comparison below also fails if
    // decodeResponse never sets the flag.
    bool parsed = !wellFormed;
    const Result result = QueryPrivate::decodeResponse(body, &parsed);
    QCOMPARE(parsed, wellFormed);
    if (!wellFormed) {
        QVERIFY(!result.success());
        QCOMPARE(result.errorCode(), -1);
        QVERIFY2(result.errorString().startsWith(QLatin1String("Received invalid XML markup: ")),
                 qPrintable(result.errorString()));
        // Rows without a reason pass this check with any text, since every string contains the
        // empty one; for them only the prefix above counts.
        QVERIFY2(result.errorString().contains(reason), qPrintable(result.errorString()));
        QVERIFY(result.data().isEmpty());
        return;
    }
    QVERIFY2(result.success(), qPrintable(result.errorString()));
    QCOMPARE(result.data().size(), 1);
    // Rows with -1 stop before this point, as they are all malformed.
    if (depth >= 0)
        QCOMPARE(HostileDocs::containerDepth(result.data().at(0)), depth);
}

void HostileDecodeTest::externalReferencesAreNeverFollowed_data()
{
    // Picks the document builder in the test: 0 is a general entity, 1 an external DTD and 2 a
    // parameter entity.
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("viaHttp");
    QTest::newRow("entity, file") << 0 << false;
    QTest::newRow("entity, URL") << 0 << true;
    QTest::newRow("DTD, file") << 1 << false;
    QTest::newRow("DTD, URL") << 1 << true;
    QTest::newRow("parameter entity, file") << 2 << false;
    QTest::newRow("parameter entity, URL") << 2 << true;
}

// A reference to a file or a URL is refused with the DTD that declares it; the file
// is never read and the URL never fetched.
void HostileDecodeTest::externalReferencesAreNeverFollowed()
{
    QFETCH(int, form);
    QFETCH(bool, viaHttp);

    // The random number makes the text unmistakable: if it turned up in the fault, it could only
    // have come from the file.
    const QByteArray secret = "tolvex-secret-" + QByteArray::number(QRandomGenerator::global()->generate());
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(secret);
    // Puts the buffered bytes into the file, so that a decoder opening it by name would really
    // find the secret.
    file.flush();
    QTcpServer listener;
    // Port 0 lets the system choose a free port, which then goes into the URL below.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));

    const QByteArray systemId = viaHttp ? "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x"
                                        : QUrl::fromLocalFile(file.fileName()).toEncoded();
    const QByteArray body = form == 0   ? HostileDocs::externalEntity(systemId)
                            : form == 1 ? HostileDocs::externalDtd(systemId)
                                        : HostileDocs::externalParameterEntity(systemId);

    bool parsed = true;
    const Result result = QueryPrivate::decodeResponse(body, &parsed);
    QVERIFY(!parsed);
    QCOMPARE(result.errorCode(), -1);
    QVERIFY2(result.errorString().contains(QLatin1String("document type declarations are not accepted")),
             qPrintable(result.errorString()));
    QVERIFY(!result.errorString().contains(QString::fromLatin1(secret)));
    // Nothing connected, not even at the kernel level (the listen backlog).
    QVERIFY(!listener.waitForNewConnection(200));
    QVERIFY(!listener.hasPendingConnections());
}

void HostileDecodeTest::millionTinyValues()
{
    // Checks the cost of many small values in place of depth; the size and both ends of the list
    // show that none was dropped.
    const int count = 1000000;
    const Result result = QueryPrivate::decodeResponse(HostileDocs::manyValues(count));
    QVERIFY2(result.success(), qPrintable(result.errorString()));
    QCOMPARE(result.data().size(), 1);
    const QVariantList values = result.data().at(0).toList();
    QCOMPARE(values.size(), count);
    QCOMPARE(values.first(), QVariant(1));
    QCOMPARE(values.last(), QVariant(1));
}

// The 200 MiB case is measured by hostile_measure (see docs/reliability.md).
void HostileDecodeTest::bigString()
{
    const int size = 20 * 1024 * 1024;
    const Result result = QueryPrivate::decodeResponse(HostileDocs::bigString(size));
    QVERIFY2(result.success(), qPrintable(result.errorString()));
    // value(0) gives an invalid variant for an empty list, so a missing result fails the size
    // check instead of asserting.
    const QString text = result.data().value(0).toString();
    QCOMPARE(text.size(), size);
    // With the length already equal, this count proves that every character survived unchanged.
    QCOMPARE(text.count(QLatin1Char('x')), size);
}

QTEST_GUILESS_MAIN(HostileDecodeTest)
#include "tst_hostile_decode.moc"
