// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The extension types nil and i8: decoded alike by every decoder, written byte for byte,
// and unknown (decoding) or refused (encoding) while the extensions are off.
#include "bothpaths.h"
#include "codectest.h"

#include "query_p.h"

#include <QtTest/QtTest>

#include <limits>

using Tolvex::Extensions;
using Tolvex::QueryPrivate;

namespace {

// The value is put straight between the tags, with no layout of its own, so white space in a row
// is exactly what the decoder sees inside <value>.
QByteArray message(const QByteArray &value)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n<param>\n<value>" + value
        + "</value>\n</param>\n</params>\n</methodResponse>\n";
}

// A warning as the capture records it.
QString warning(const QString &text)
{
    // The number of the message type comes first: QtWarningMsg is 1, so an entry reads "1 Cannot
    // demarshal ...". The outcomes of BothPaths carry this form, while WarningCapture::texts()
    // gives the bare text that the encoding tests compare.
    return QString::number(int(QtWarningMsg)) + QLatin1Char(' ') + text;
}

QString unknown(const char *name)
{
    return warning(QStringLiteral("Cannot demarshal unknown type \"%1\"").arg(QLatin1String(name)));
}

// Both markers are filled by one call to arg, so a percent sign in the offending text would not be
// taken for a marker.
QString malformed(const char *type, const char *text)
{
    return warning(QStringLiteral("Cannot demarshal malformed value of type \"%1\" \"%2\"")
                       .arg(QLatin1String(type), QLatin1String(text)));
}

// A valid variant of type std::nullptr_t, which is not the same as QVariant(). The decoding rows
// use the difference: nil was read, against nothing could be read.
const QVariant nil = QVariant::fromValue(nullptr);
const qlonglong i8Max = std::numeric_limits<qlonglong>::max();
const qlonglong i8Min = std::numeric_limits<qlonglong>::min();

} // namespace

// Runs both directions with the extensions on and off. Decoding is checked once against a table on
// the tree path, and the other decoders are then compared with that result, so a row needs just
// one expected value. Encoding is checked as literal bytes, with encodingProblem asked about the
// same values, and roundTrip joins the two directions.
class CodecExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void apacheDocument();
    void encode_data();
    void encode();
    void encodeOff_data();
    void encodeOff();
    void markupCall();
    void refused_data();
    void refused();
    void roundTrip();
};

void CodecExtensionsTest::decode_data()
{
    QTest::addColumn<QByteArray>("value"); // inside <value>
    QTest::addColumn<bool>("extensions");
    // An invalid variant here means that the value could not be decoded. The row then expects one
    // warning, and the response as a whole still counts as a success.
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("nil") << QByteArray("<nil/>") << true << nil << none;
    QTest::newRow("nil, letter case") << QByteArray("<NIL/>") << true << nil << none;
    QTest::newRow("nil, open and close") << QByteArray("<nil></nil>") << true << nil << none;
    // White space inside nil is taken as layout, while the row with "x" shows that other text
    // makes it malformed.
    QTest::newRow("nil, layout inside") << QByteArray("<nil>\n </nil>") << true << nil << none;
    QTest::newRow("ex:nil") << QByteArray("<ex:nil/>") << true << nil << none;
    QTest::newRow("nil holding text") << QByteArray("<nil>x</nil>") << true << QVariant()
                                      << QStringList{malformed("nil", "x")};
    QTest::newRow("i8") << QByteArray("<i8>42</i8>") << true << QVariant(qlonglong(42)) << none;
    QTest::newRow("i8 largest") << QByteArray("<i8>9223372036854775807</i8>") << true << QVariant(i8Max) << none;
    QTest::newRow("i8 smallest") << QByteArray("<i8>-9223372036854775808</i8>") << true << QVariant(i8Min) << none;
    // Surrounding white space and a leading plus sign are accepted for i8.
    QTest::newRow("i8, layout around") << QByteArray("<i8> +7\n</i8>") << true << QVariant(qlonglong(7)) << none;
    QTest::newRow("ex:i8") << QByteArray("<ex:i8>-5000000000</ex:i8>") << true << QVariant(qlonglong(-5000000000LL))
                           << none;
    QTest::newRow("EX:I8") << QByteArray("<EX:I8>1</EX:I8>") << true << QVariant(qlonglong(1)) << none;
    // One past the largest value. It neither wraps round to the smallest nor stops at the limit:
    // it is malformed, and the warning quotes the digits as they came.
    QTest::newRow("i8 past the largest") << QByteArray("<i8>9223372036854775808</i8>") << true << QVariant()
                                         << QStringList{malformed("i8", "9223372036854775808")};
    QTest::newRow("i8 past the smallest") << QByteArray("<i8>-9223372036854775809</i8>") << true << QVariant()
                                          << QStringList{malformed("i8", "-9223372036854775809")};
    // The digits in front are not used. Text that is not a number from end to end gives no value.
    QTest::newRow("i8 junk") << QByteArray("<i8>12abc</i8>") << true << QVariant()
                             << QStringList{malformed("i8", "12abc")};
    QTest::newRow("i8 empty") << QByteArray("<i8/>") << true << QVariant() << QStringList{malformed("i8", "")};
    // Turning the extensions on does not widen int. A number that i8 could hold is still malformed
    // under the int tag.
    QTest::newRow("int keeps 32 bits") << QByteArray("<int>5000000000</int>") << true << QVariant()
                                       << QStringList{malformed("int", "5000000000")};
    QTest::newRow("nested") << QByteArray("<array><data><value><nil/></value><value><i8>1</i8></value>"
                                          "<value><struct><member><name>n</name><value><ex:nil/></value></member>"
                                          "</struct></value></data></array>")
                            << true
                            << QVariant(QVariantList{nil, qlonglong(1), QVariantMap{{QStringLiteral("n"), nil}}})
                            << none;
    // Only the literal prefix "ex:" is known, in either letter case. Another prefix makes the name
    // unknown even with the extensions on.
    QTest::newRow("another prefix stays unknown") << QByteArray("<x:nil/>") << true << QVariant()
                                                  << QStringList{unknown("x:nil")};

    // Off: as without the extensions at all.
    QTest::newRow("off: nil") << QByteArray("<nil/>") << false << QVariant() << QStringList{unknown("nil")};
    QTest::newRow("off: ex:nil") << QByteArray("<ex:nil/>") << false << QVariant() << QStringList{unknown("ex:nil")};
    QTest::newRow("off: i8") << QByteArray("<i8>42</i8>") << false << QVariant() << QStringList{unknown("i8")};
    // The warning gives the name in lower case although the document has it in capitals.
    QTest::newRow("off: EX:I8") << QByteArray("<EX:I8>1</EX:I8>") << false << QVariant()
                                << QStringList{unknown("ex:i8")};
}

// The tree path gives the expected value and warnings; the scanner, the streaming decoder
// and the query's decoding give exactly what the tree path gives.
void CodecExtensionsTest::decode()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, extensions);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, warnings);

    const Extensions dialect = extensions ? Extensions::On : Extensions::Off;
    const QByteArray body = message(value);
    const BothPaths::Outcome tree = BothPaths::treePath(body, dialect);
    // A value that is unknown or malformed does not fail the response, so success is required of
    // the rows with warnings as well.
    QVERIFY(tree.wellFormed && tree.success);
    QCOMPARE(tree.data.size(), 1);
    COMPARE_VARIANT(tree.data.at(0), expected);
    QCOMPARE(tree.warnings, warnings);
    // An empty string means that the decoders agree. Otherwise it describes the difference and
    // becomes the failure message.
    const QString difference = BothPaths::compareBothPaths(body, dialect);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // The shape the scanner takes is taken by it, not left to the slower paths.
    if (!value.contains(':') && warnings.isEmpty()) {
        // Rows with a prefix or a warning are left out by the condition above, among them the
        // nested one, which contains ex:nil. The flag starts as false, so the scanner has to set
        // it for the check to pass.
        bool accepted = false;
        BothPaths::scanPath(body, &accepted, dialect);
        QVERIFY(accepted);
    }
}

// Apache's extensions declare their namespace; the prefix is what the decoders go by.
void CodecExtensionsTest::apacheDocument()
{
    // The number is 2^53 + 1, which a double cannot hold: a decoder that went through double would
    // give 9007199254740992.
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodResponse "
        "xmlns:ex=\"http://ws.apache.org/xmlrpc/namespaces/extensions\"><params><param><value><ex:i8>"
        "9007199254740993</ex:i8></value></param><param><value><ex:nil/></value></param></params></methodResponse>";
    const Tolvex::Result result = QueryPrivate::decodeResponse(body, nullptr, Extensions::On);
    QVERIFY(result.success());
    QCOMPARE(result.data().size(), 2);
    COMPARE_VARIANT(result.data().at(0), QVariant(qlonglong(9007199254740993LL)));
    COMPARE_VARIANT(result.data().at(1), nil);
    const QString difference = BothPaths::compareBothPaths(body, Extensions::On);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void CodecExtensionsTest::encode_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("nullptr") << nil << QByteArray("<value><nil/></value>\r\n");
    // With the extensions on, an invalid variant is written as nil, just like nullptr. The two
    // cannot be told apart in the output, and what is read back is nullptr.
    QTest::newRow("invalid variant") << QVariant() << QByteArray("<value><nil/></value>\r\n");
    QTest::newRow("qlonglong") << QVariant(qlonglong(5)) << QByteArray("<value><i8>5</i8></value>\r\n");
    QTest::newRow("qlonglong largest") << QVariant(i8Max)
                                       << QByteArray("<value><i8>9223372036854775807</i8></value>\r\n");
    QTest::newRow("qlonglong smallest") << QVariant(i8Min)
                                        << QByteArray("<value><i8>-9223372036854775808</i8></value>\r\n");
    // An unsigned value goes out as i8 as long as it fits the signed range. This is the largest
    // that does, and refused_data starts right above it.
    QTest::newRow("qulonglong within range") << QVariant(qulonglong(i8Max))
                                             << QByteArray("<value><i8>9223372036854775807</i8></value>\r\n");
    // The type of the variant picks the tag: an int keeps <int> and is not promoted to i8.
    QTest::newRow("int stays int") << QVariant(7) << QByteArray("<value><int>7</int></value>\r\n");
    QTest::newRow("in a list") << QVariant(QVariantList{nil, qlonglong(-1)})
                               << QByteArray("<value><array><data>\r\n<value><nil/></value>\r\n"
                                             "<value><i8>-1</i8></value>\r\n</data></array></value>\r\n");
    QTest::newRow("in a map") << QVariant(QVariantMap{{QStringLiteral("a"), nil}})
                              << QByteArray("<value><struct>\r\n<member>\r\n<name>a</name>\r\n"
                                            "<value><nil/></value>\r\n</member>\r\n</struct></value>\r\n");
}

void CodecExtensionsTest::encode()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    WarningCapture capture;
    QCOMPARE(QueryPrivate::marshal(value, Extensions::On), text);
    // The check has to agree with the encoder: what is written here without a warning must not be
    // reported as a problem.
    QCOMPARE(QueryPrivate::encodingProblem(value, Extensions::On), QString());
    QCOMPARE(WarningCapture::texts(), QStringList());
}

void CodecExtensionsTest::encodeOff_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("warning");

    QTest::newRow("nullptr") << nil << QStringLiteral("Failed to marshal unknown variant type: QVariant::std::nullptr_t");
    QTest::newRow("invalid") << QVariant() << QStringLiteral("Failed to marshal unknown variant type: QVariant::Invalid");
    QTest::newRow("qlonglong") << QVariant(qlonglong(5))
                               << QStringLiteral("Failed to marshal unknown variant type: QVariant::qlonglong");
}

// Off, the Part's own results: nothing written, the warning, and the same as marshal(value).
void CodecExtensionsTest::encodeOff()
{
    QFETCH(QVariant, value);
    QFETCH(QString, warning);
    WarningCapture capture;
    QCOMPARE(QueryPrivate::marshal(value, Extensions::Off), QByteArray());
    // Leaving the argument out has to mean Off. This second call also repeats the warning, which
    // is why it is expected twice below.
    QCOMPARE(QueryPrivate::marshal(value), QByteArray());
    QCOMPARE(WarningCapture::texts(), QStringList() << warning << warning);
}

void CodecExtensionsTest::markupCall()
{
    // The shift gives 1099511627776, too large for an int, so it shows that the 64-bit value
    // arrives whole. It starts from a qlonglong because shifting a 32-bit int by 40 would be
    // undefined.
    const QVariantList args{nil, qlonglong(1) << 40, 3};
    QCOMPARE(QueryPrivate::markupCall(QStringLiteral("m"), args, Extensions::On),
             QByteArray("<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>m</methodName>\r\n<params>\r\n"
                        "<param>\r\n<value><nil/></value>\r\n</param>\r\n"
                        "<param>\r\n<value><i8>1099511627776</i8></value>\r\n</param>\r\n"
                        "<param>\r\n<value><int>3</int></value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n"));
    // Without the extensions the document is the Part's, with empty parameters.
    WarningCapture capture;
    // Both calls warn about nil and about the 64-bit argument. Only the documents are compared
    // here, and encodeOff covers the warning texts.
    QCOMPARE(QueryPrivate::markupCall(QStringLiteral("m"), args, Extensions::Off),
             QueryPrivate::markupCall(QStringLiteral("m"), args));
}

void CodecExtensionsTest::refused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("problem");

    QTest::newRow("qulonglong past i8") << QVariant(std::numeric_limits<qulonglong>::max())
                                        << QStringLiteral("qulonglong 18446744073709551615 is beyond the 64-bit "
                                                          "signed range of i8");
    // The cast comes before the addition, because adding 1 to the largest qlonglong would
    // overflow. As unsigned the sum is 2^63, the first value that i8 cannot hold.
    QTest::newRow("nested") << QVariant(QVariantList{1, qulonglong(i8Max) + 1})
                            << QStringLiteral("at [1]: qulonglong 9223372036854775808 is beyond the 64-bit signed "
                                              "range of i8");
    // The extensions add no form for uint, even for a value as small as 5.
    QTest::newRow("uint has no form still") << QVariant(5u) << QStringLiteral("uint has no XML-RPC form");
}

void CodecExtensionsTest::refused()
{
    QFETCH(QVariant, value);
    QFETCH(QString, problem);
    QCOMPARE(QueryPrivate::encodingProblem(value, Extensions::On), problem);
}

// What the encoder writes, every decoder reads back as it was.
void CodecExtensionsTest::roundTrip()
{
    // Both limits and zero are here, with nil at the top level and inside a list in a struct. An
    // invalid variant would not fit, since it comes back as nullptr.
    const QVariantList values{nil, i8Min, i8Max, qlonglong(0),
                              QVariantMap{{QStringLiteral("k"), QVariantList{nil, qlonglong(-3)}}}};
    QByteArray params;
    // Each value gets a param of its own, so the decoded data is a list in the same order and can
    // be compared with `values` as a whole.
    for (const QVariant &value : values)
        params += "<param>" + QueryPrivate::marshal(value, Extensions::On) + "</param>";
    const QByteArray body = "<?xml version=\"1.0\"?><methodResponse><params>" + params + "</params></methodResponse>";
    const Tolvex::Result result = QueryPrivate::decodeResponse(body, nullptr, Extensions::On);
    QVERIFY(result.success());
    QVariantList expected = values;
    COMPARE_VARIANT(QVariant(result.data()), QVariant(expected));
    const QString difference = BothPaths::compareBothPaths(body, Extensions::On);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// This defines main, so the file makes a test program of its own, apart from the other encoding
// tests.
QTEST_GUILESS_MAIN(CodecExtensionsTest)
#include "tst_codec_extensions.moc"
