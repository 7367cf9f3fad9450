// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Encoding: marshal and markupCall, byte for byte.
#include "bothpaths.h"
#include "codectest.h"

#include "query_p.h"

#include <QtTest/QtTest>

#include <limits>

using Tolvex::QueryPrivate;

// The args column of markupCall_data has this type, and QtTest finds the type of a column through
// Qt's meta-type system.
Q_DECLARE_METATYPE(QList<QVariant>)

namespace {

// A QMap sorts by key, so the order in which a row lists its entries is lost and the rows can hand
// them over unsorted on purpose. A key given twice would keep just the later value, because insert
// replaces.
QVariantMap mapOf(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &entry : entries)
        map.insert(entry.first, entry.second);
    return map;
}

// The clock reading stays the same whatever the spec, so rows that use it differ in the zone
// suffix alone.
QDateTime sampleDateTime(Qt::TimeSpec spec)
{
    return QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55), spec);
}

// `levels` lists around `inner`.
QVariant nested(int levels, const QVariant &inner)
{
    // Built from the inside out in a loop: nested(2, 1) gives [[1]], and zero levels give back the
    // inner value itself. The depth tests count the lists around the innermost value, so `levels`
    // is exactly the number that is compared with the bound.
    QVariant value = inner;
    for (int i = 0; i < levels; ++i)
        value = QVariant(QVariantList{value});
    return value;
}

// `levels` structs, each with one member "m", around an int.
QVariant nestedStructs(int levels)
{
    // The int sits inside `levels` structs, as with nested(): two levels give {"m": {"m": 1}}.
    QVariant value(1);
    for (int i = 0; i < levels; ++i)
        value = QVariant(QVariantMap{{QStringLiteral("m"), value}});
    return value;
}

// The expected text for nested(): with times 2, open "<a>", close "</a>" and inner "x" it gives
// "<a><a>x</a></a>". The line ends have to be part of the arguments, since nothing is put between
// the copies.
QByteArray repeated(int times, const QByteArray &open, const QByteArray &close, const QByteArray &inner)
{
    return open.repeated(times) + inner + close.repeated(times);
}

// The text stops at the colon, without a space. Whoever appends a type name supplies the space and
// the "QVariant::" part, as unknown() does.
const char unknownType[] = "Failed to marshal unknown variant type:";

// unknown("uint") gives "Failed to marshal unknown variant type: QVariant::uint", the whole
// warning for one value of that type. The name has to be spelled as Qt spells it, because the
// texts are compared in full.
QString unknown(const char *typeName)
{
    return QLatin1String(unknownType) + QLatin1String(" QVariant::") + QLatin1String(typeName);
}

} // namespace

// Pins the output of the encoder in two ways. The table tests compare marshal and markupCall with
// literal bytes and with the exact list of warnings, so a changed line end is a failure even where
// the XML would mean the same. The read-back tests put the output through a parser or the decoders
// and compare the values. encodingProblem, which reports a reason instead of writing, is checked
// next to marshal because the two differ on purpose: marshal writes a NaN or a control character
// that encodingProblem refuses.
class TestEncode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs slots by name: a slot ending in _data fills the table once, then the slot
    // without the suffix runs for each row. Renaming one of a pair without the other leaves the
    // test with no table to fetch from.
    void marshal_data();
    void marshal();
    void doublesReadBack_data();
    void doublesReadBack();
    void markupCall_data();
    void markupCall();
    void namesReadBack_data();
    void namesReadBack();
    void carriageReturnsReadBack_data();
    void carriageReturnsReadBack();
    void millionLevelsDeep();
    void encodingProblem_data();
    void encodingProblem();
    void stringUnitAtEveryPlace_data();
    void stringUnitAtEveryPlace();
};

void TestEncode::marshal_data()
{
    // The columns must exist before the first row, and a row has to stream its cells in this order
    // with exactly these types. That is why plain values such as 42 are wrapped in QVariant: an
    // int would not match the column.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("true") << QVariant(true) << QByteArray("<value><boolean>1</boolean></value>\r\n") << none;
    QTest::newRow("false") << QVariant(false) << QByteArray("<value><boolean>0</boolean></value>\r\n") << none;
    QTest::newRow("int 42") << QVariant(42) << QByteArray("<value><int>42</int></value>\r\n") << none;
    QTest::newRow("int -7") << QVariant(-7) << QByteArray("<value><int>-7</int></value>\r\n") << none;
    // The lowest int has no positive counterpart in 32 bits, so code that negated the number
    // before printing its digits would overflow on this row.
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min())
                             << QByteArray("<value><int>-2147483648</int></value>\r\n") << none;

    QTest::newRow("double 3.5") << QVariant(3.5) << QByteArray("<value><double>3.5</double></value>\r\n") << none;
    QTest::newRow("double 2.0") << QVariant(2.0) << QByteArray("<value><double>2</double></value>\r\n") << none;
    // The size of the number alone does not choose the form. 1000000 has one significant digit and
    // becomes 1e+06, while 1234567, of the same magnitude, is written plainly in a later row. The
    // exponent has a sign and at least two digits.
    QTest::newRow("double 1e6") << QVariant(1000000.0) << QByteArray("<value><double>1e+06</double></value>\r\n")
                                << none;
    // Small numbers change form between 0.0001, which stays plain in a later row, and this one.
    QTest::newRow("double 1e-5") << QVariant(0.00001) << QByteArray("<value><double>1e-05</double></value>\r\n")
                                 << none;
    // Every digit that is needed, and no more.
    QTest::newRow("double pi") << QVariant(3.14159265)
                               << QByteArray("<value><double>3.14159265</double></value>\r\n") << none;
    QTest::newRow("double 1234567") << QVariant(1234567.0)
                                    << QByteArray("<value><double>1234567</double></value>\r\n") << none;
    QTest::newRow("double 0.1") << QVariant(0.1) << QByteArray("<value><double>0.1</double></value>\r\n") << none;
    QTest::newRow("double -2.5") << QVariant(-2.5) << QByteArray("<value><double>-2.5</double></value>\r\n")
                                 << none;
    // Minus zero compares equal to zero, so a shortcut for value == 0 would lose the sign. The
    // next row shows plain zero without one.
    QTest::newRow("double -0") << QVariant(-0.0) << QByteArray("<value><double>-0</double></value>\r\n") << none;
    QTest::newRow("double 0") << QVariant(0.0) << QByteArray("<value><double>0</double></value>\r\n") << none;
    QTest::newRow("double 0.0001") << QVariant(0.0001) << QByteArray("<value><double>0.0001</double></value>\r\n")
                                   << none;
    QTest::newRow("double inf") << QVariant(std::numeric_limits<double>::infinity())
                                << QByteArray("<value><double>inf</double></value>\r\n") << none;
    QTest::newRow("double -inf") << QVariant(-std::numeric_limits<double>::infinity())
                                 << QByteArray("<value><double>-inf</double></value>\r\n") << none;
    // marshal writes a NaN as a word and gives no warning. The refusal comes from encodingProblem,
    // whose table has a row for NaN inside a list.
    QTest::newRow("double nan") << QVariant(std::numeric_limits<double>::quiet_NaN())
                                << QByteArray("<value><double>nan</double></value>\r\n") << none;

    // Where the plain form gives way to the exponent form, and long mantissas.
    QTest::newRow("double 100000") << QVariant(100000.0) << QByteArray("<value><double>100000</double></value>\r\n")
                                   << none;
    QTest::newRow("double 1e+21") << QVariant(1e21) << QByteArray("<value><double>1e+21</double></value>\r\n") << none;
    // Seventeen significant digits are padded with three zeros instead of taking the exponent
    // form, although the number is near 1.2e19.
    QTest::newRow("double 17 digits") << QVariant(12345678901234567000.0)
                                      << QByteArray("<value><double>12345678901234567000</double></value>\r\n")
                                      << none;

    // A null QString still gets its string element and an empty CDATA section, so it is written as
    // an empty string and not left out.
    QTest::newRow("empty string") << QVariant(QString()) << QByteArray("<value><string><![CDATA[]]></string></value>\r\n")
                                  << none;
    // Inside a CDATA section markup characters are plain text, so "<" and "&" are copied. Only
    // struct keys and method names are escaped with references.
    QTest::newRow("markup string") << QVariant(QStringLiteral("a<b&c"))
                                   << QByteArray("<value><string><![CDATA[a<b&c]]></string></value>\r\n") << none;
    // The sequence "]]>" would end the section early, so it is divided between two. The first
    // section holds "a]]" and is closed, and a second one opens with ">b". A parser joins the two
    // back into "a]]>b".
    QTest::newRow("cdata end") << QVariant(QStringLiteral("a]]>b"))
                               << QByteArray("<value><string><![CDATA[a]]]]><![CDATA[>b]]></string></value>\r\n")
                               << none;
    // Each end is split on its own, which leaves three sections holding "]]", ">]]" and ">".
    QTest::newRow("two cdata ends") << QVariant(QStringLiteral("]]>]]>"))
                                    << QByteArray("<value><string><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></string>"
                                                  "</value>\r\n")
                                    << none;
    // A lone surrogate has no UTF-8 form; it is written as "?", as QString::toUtf8 does.
    QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xd800)) + QLatin1Char('x'))
                                    << QByteArray("<value><string><![CDATA[?x]]></string></value>\r\n") << none;
    // The 10003 UTF-16 units become 15003 bytes of UTF-8, since each U+00E9 takes two, and the
    // split adds 12 more. Output space reckoned from the number of units alone would run out in
    // the second half.
    const QString longText = QString(5000, QLatin1Char('a')) + QStringLiteral("]]>") + QString(5000, QChar(0x00e9));
    QByteArray longCdata = "<value><string><![CDATA[" + QByteArray(5000, 'a') + "]]]]><![CDATA[>";
    for (int i = 0; i < 5000; ++i)
        longCdata += "\xc3\xa9";
    longCdata += "]]></string></value>\r\n";
    QTest::newRow("cdata end in a long string") << QVariant(longText) << longCdata << none;
    // A carriage return as a character reference between two sections: XML parsers turn
    // a raw one into a line feed. A line feed alone is written as it is.
    QTest::newRow("carriage returns") << QVariant(QStringLiteral("\ra\r\nb\nc\r"))
                                      << QByteArray("<value><string><![CDATA[]]>&#13;<![CDATA[a]]>&#13;<![CDATA[\nb\nc]]>"
                                                    "&#13;<![CDATA[]]></string></value>\r\n")
                                      << none;
    // The carriage return already divides the text into sections holding "]]" and ">", so no "]]>"
    // is left to split and no second break is written.
    QTest::newRow("carriage return inside a cdata end") << QVariant(QStringLiteral("]]\r>"))
                                                        << QByteArray("<value><string><![CDATA[]]]]>&#13;<![CDATA[>]]>"
                                                                      "</string></value>\r\n")
                                                        << none;
    // What the query refuses (fault 112) marshal writes as it always has.
    QTest::newRow("control character") << QVariant(QStringLiteral("a\x01"))
                                       << QByteArray("<value><string><![CDATA[a\x01]]></string></value>\r\n") << none;
    // Characters outside ASCII go out as raw UTF-8 bytes, not as numeric references. The escapes
    // in the literals make the test independent of the encoding in which the source is read.
    QTest::newRow("utf-8 string") << QVariant(QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"))
                                  << QByteArray("<value><string><![CDATA[gr\xc3\xbc\xc3\x9f \xe2\x82\xac]]></string>"
                                                "</value>\r\n")
                                  << none;

    // Empty data keeps separate open and close tags, without a warning. The short form <base64/>
    // would be the same XML but other bytes.
    QTest::newRow("empty bytes") << QVariant(QByteArray()) << QByteArray("<value><base64></base64></value>\r\n")
                                 << none;
    // The length is given because the data holds a NUL, at which a C string would stop after
    // "hello". Seven bytes make two full groups of three and one left over, hence the "==" at the
    // end.
    QTest::newRow("bytes") << QVariant(QByteArray("hello\0\xff", 7))
                           << QByteArray("<value><base64>aGVsbG8A/w==</base64></value>\r\n") << none;

    QTest::newRow("utc date-time") << QVariant(sampleDateTime(Qt::UTC))
                                   << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601>"
                                                 "</value>\r\n")
                                   << none;
    // Local time has no suffix, so the text does not say which zone it was in. UTC above is marked
    // with Z.
    QTest::newRow("local date-time") << QVariant(sampleDateTime(Qt::LocalTime))
                                     << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55</dateTime.iso8601>"
                                                   "</value>\r\n")
                                     << none;
    // The offset is -19800 seconds. The half hour shows that the minutes are written as well, and
    // that the sign belongs to the whole offset: -05:30.
    QTest::newRow("offset date-time")
        << QVariant(QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55), Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60)))
        << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55-05:30</dateTime.iso8601></value>\r\n") << none;
    // An invalid date-time has a type the encoder knows, so it gives an empty element and no
    // warning, unlike an invalid variant further down.
    QTest::newRow("invalid date-time") << QVariant(QDateTime())
                                       << QByteArray("<value><dateTime.iso8601></dateTime.iso8601></value>\r\n")
                                       << none;

    // The line end after <data> is written even with no elements. An empty QStringList does
    // without it, as its own row shows.
    QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("<value><array><data>\r\n</data></array></value>\r\n")
                                << none;
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")})
                          << QByteArray("<value><array><data>\r\n<value><int>1</int></value>\r\n"
                                        "<value><string><![CDATA[x]]></string></value>\r\n</data></array></value>\r\n")
                          << none;
    // An element without a form is dropped with one warning and the rest go on, so the receiver
    // sees two elements and the 2 has moved from index 2 to index 1. In a struct or a parameter
    // list the surrounding element stays.
    QTest::newRow("list with unknown")
        << QVariant(QVariantList{1, QVariant(qlonglong(5)), 2})
        << QByteArray("<value><array><data>\r\n<value><int>1</int></value>\r\n<value><int>2</int></value>\r\n"
                      "</data></array></value>\r\n")
        << QStringList{unknown("qlonglong")};

    QTest::newRow("empty map") << QVariant(QVariantMap()) << QByteArray("<value><struct>\r\n</struct></value>\r\n")
                               << none;
    // The entries are given as b, a and come out as a, b: the order is that of the map's keys.
    QTest::newRow("map in key order")
        << QVariant(mapOf({{QStringLiteral("b"), 2}, {QStringLiteral("a"), true}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>a</name>\r\n<value><boolean>1</boolean></value>\r\n"
                      "</member>\r\n<member>\r\n<name>b</name>\r\n<value><int>2</int></value>\r\n</member>\r\n"
                      "</struct></value>\r\n")
        << none;
    // QString compares code units, so "Z" (0x5A) comes before "a" (0x61), with no regard to letter
    // case or locale.
    QTest::newRow("map upper case first")
        << QVariant(mapOf({{QStringLiteral("alpha"), 1}, {QStringLiteral("Zeta"), 2}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>Zeta</name>\r\n<value><int>2</int></value>\r\n"
                      "</member>\r\n<member>\r\n<name>alpha</name>\r\n<value><int>1</int></value>\r\n</member>\r\n"
                      "</struct></value>\r\n")
        << none;
    // The member and its name are kept and only the value is missing. The warning names the type
    // but not the key.
    QTest::newRow("map with unknown")
        << QVariant(mapOf({{QStringLiteral("k"), QVariant()}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>k</name>\r\n</member>\r\n</struct></value>\r\n")
        << QStringList{QLatin1String(unknownType) + QLatin1String(" QVariant::Invalid")};
    QTest::newRow("nested map")
        << QVariant(mapOf({{QStringLiteral("outer"), mapOf({{QStringLiteral("inner"), 1}})}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>outer</name>\r\n<value><struct>\r\n<member>\r\n"
                      "<name>inner</name>\r\n<value><int>1</int></value>\r\n</member>\r\n</struct></value>\r\n"
                      "</member>\r\n</struct></value>\r\n")
        << none;
    // A key is not in a CDATA section, so its carriage return becomes a reference in place, with
    // no section to close and reopen. The line feed after it stays raw, as in strings.
    QTest::newRow("carriage return in a key")
        << QVariant(mapOf({{QStringLiteral("a\r\nb"), 1}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>a&#13;\nb</name>\r\n"
                      "<value><int>1</int></value>\r\n</member>\r\n</struct></value>\r\n")
        << none;
    // The three markup characters become entities, while the accented letter stays as UTF-8.
    QTest::newRow("escaped utf-8 key")
        << QVariant(mapOf({{QString::fromUtf8("a&<b>\xc3\xa9"), 1}}))
        << QByteArray("<value><struct>\r\n<member>\r\n<name>a&amp;&lt;b&gt;\xc3\xa9</name>\r\n"
                      "<value><int>1</int></value>\r\n</member>\r\n</struct></value>\r\n")
        << none;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's QMap keeps one value per key; Qt 5's could hold several.
    {
        // QMultiMap::insert adds a second value where mapOf would replace the first. Values under
        // one key are walked from the newest to the oldest, so 2 is written before 1, each in a
        // member of its own with the same name.
        QMultiMap<QString, QVariant> multi;
        multi.insert(QStringLiteral("k"), 1);
        multi.insert(QStringLiteral("k"), 2);
        QTest::newRow("map with repeated key")
            << QVariant(QVariantMap(multi))
            << QByteArray("<value><struct>\r\n<member>\r\n<name>k</name>\r\n<value><int>2</int></value>\r\n"
                          "</member>\r\n<member>\r\n<name>k</name>\r\n<value><int>1</int></value>\r\n</member>\r\n"
                          "</struct></value>\r\n")
            << none;
    }
#endif

    // A QStringList has its own layout: no line end after <data> and none after the closing
    // </value>. Anything that puts text after a marshalled value has to allow for the missing line
    // end.
    QTest::newRow("empty string list") << QVariant(QStringList())
                                       << QByteArray("<value><array><data></data></array></value>") << none;
    QTest::newRow("carriage return in a string list")
        << QVariant(QStringList{QStringLiteral("\r")})
        << QByteArray("<value><array><data><value><string><![CDATA[]]>&#13;<![CDATA[]]></string></value>\r\n"
                      "</data></array></value>")
        << none;
    // The strings inside do end their lines, and they are split at "]]>" just as single strings
    // are.
    QTest::newRow("string list")
        << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y]]>")})
        << QByteArray("<value><array><data><value><string><![CDATA[x]]></string></value>\r\n"
                      "<value><string><![CDATA[y]]]]><![CDATA[>]]></string></value>\r\n</data></array></value>")
        << none;

    // Nesting: a value the decoders would cut off (one inside more than 256 arrays or
    // structs) is not written at all.
    const QString tooDeep = QStringLiteral("Failed to marshal value nested deeper than 256 levels");
    // The int is inside exactly 256 arrays, the deepest place at which a value is still written.
    QTest::newRow("at the nesting bound") << nested(256, QVariant(1))
                                          << repeated(256, "<value><array><data>\r\n", "</data></array></value>\r\n",
                                                      "<value><int>1</int></value>\r\n")
                                          << none;
    // What counts is how many containers are around a value, not how many there are in all. The
    // innermost list is the 257th but is itself inside only 256, and being empty it holds nothing
    // that would go past the bound.
    QTest::newRow("empty list just past the bound") << nested(256, QVariantList())
                                                    << repeated(257, "<value><array><data>\r\n",
                                                                "</data></array></value>\r\n", QByteArray())
                                                    << none;
    // One level more and the result is empty as a whole. The outer arrays are not written with the
    // deep part cut out of them, and there is one warning.
    QTest::newRow("past the nesting bound") << nested(257, QVariant(1)) << QByteArray() << QStringList{tooDeep};
    // The string list stands where the empty list above was accepted, but its string would be
    // inside 257 arrays.
    QTest::newRow("string list past the bound") << nested(256, QStringList{QStringLiteral("x")}) << QByteArray()
                                                << QStringList{tooDeep};
    QTest::newRow("structs past the bound") << nestedStructs(257) << QByteArray() << QStringList{tooDeep};

    QTest::newRow("invalid") << QVariant() << QByteArray()
                             << QStringList{QLatin1String(unknownType) + QLatin1String(" QVariant::Invalid")};
    // These types are not converted even where the value would fit: 5u does not become an int,
    // 1.5f a double, a QDate a date-time or a QVariantHash a struct. Each gives empty output and
    // one warning with its type name.
    QTest::newRow("uint") << QVariant(5u) << QByteArray() << QStringList{unknown("uint")};
    QTest::newRow("qlonglong") << QVariant(qlonglong(5)) << QByteArray() << QStringList{unknown("qlonglong")};
    QTest::newRow("float") << QVariant(1.5f) << QByteArray() << QStringList{unknown("float")};
    QTest::newRow("date") << QVariant(QDate(1998, 7, 17)) << QByteArray() << QStringList{unknown("QDate")};
    QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("a"), 1}}) << QByteArray()
                          << QStringList{unknown("QVariantHash")};
}

void TestEncode::marshal()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, warnings);

    // The capture has to exist before the call whose warnings it is to collect.
    WarningCapture capture;
    QCOMPARE(QueryPrivate::marshal(value), text);
    // The lists are compared whole, so a warning too many fails a row as surely as a missing one,
    // and the rows without problems prove that nothing was said.
    QCOMPARE(WarningCapture::texts(), warnings);
}

// The shortest form still reads back as exactly the same double.
void TestEncode::doublesReadBack_data()
{
    // The rows take in both ends of the range: the largest finite double, where digits rounded
    // upwards would overflow, and the smallest positive denormal.
    QTest::addColumn<double>("value");
    QTest::newRow("pi") << 3.141592653589793;
    QTest::newRow("1/3") << 1.0 / 3.0;
    QTest::newRow("0.1+0.2") << 0.1 + 0.2;
    QTest::newRow("large") << 1.7976931348623157e308;
    QTest::newRow("denormal") << 4.9406564584124654e-324;
    QTest::newRow("2^53+2") << 9007199254740994.0;
    QTest::newRow("-1e-300") << -1e-300;
}

void TestEncode::doublesReadBack()
{
    QFETCH(double, value);
    const QByteArray text = QueryPrivate::marshal(value);
    const QByteArray open("<value><double>");
    const QByteArray close("</double></value>\r\n");
    // Both ends are checked before the payload is cut out by their lengths, since the lengths mean
    // nothing if the wrapper is a different one.
    QVERIFY(text.startsWith(open));
    QVERIFY(text.endsWith(close));
    const QByteArray payload = text.mid(open.size(), text.size() - open.size() - close.size());
    bool ok = false;
    QCOMPARE(QString::fromLatin1(payload).toDouble(&ok), value);
    QVERIFY(ok);
}

void TestEncode::markupCall_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QList<QVariant>>("args");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("warnings");

    // Shared by the rows, down to the space before "?>", so a change in the prologue shows up in
    // the whole table.
    const QByteArray head("<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n");
    const QStringList none;
    // Without arguments there is no params element at all, not an empty one.
    QTest::newRow("no arguments") << QStringLiteral("add") << QList<QVariant>()
                                  << head + "<methodName>add</methodName>\r\n</methodCall>\r\n" << none;
    QTest::newRow("two ints") << QStringLiteral("add") << QList<QVariant>{2, 3}
                              << head + "<methodName>add</methodName>\r\n<params>\r\n<param>\r\n"
                                        "<value><int>2</int></value>\r\n</param>\r\n<param>\r\n"
                                        "<value><int>3</int></value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n"
                              << none;
    // The param element stays though its value could not be written. Leaving it out would move
    // later arguments to the wrong positions.
    QTest::newRow("unknown argument") << QStringLiteral("add") << QList<QVariant>{QVariant(qlonglong(2))}
                                      << head + "<methodName>add</methodName>\r\n<params>\r\n<param>\r\n</param>\r\n"
                                                "</params>\r\n</methodCall>\r\n"
                                      << QStringList{unknown("qlonglong")};
    // The value of a string list does not end its line, so </param> follows on the same line here
    // and on a new line in the other rows.
    QTest::newRow("string list") << QStringLiteral("add") << QList<QVariant>{QStringList{QStringLiteral("x")}}
                                 << head + "<methodName>add</methodName>\r\n<params>\r\n<param>\r\n"
                                           "<value><array><data><value><string><![CDATA[x]]></string></value>\r\n"
                                           "</data></array></value></param>\r\n</params>\r\n</methodCall>\r\n"
                                 << none;
    // A list passed as one argument gives one param holding an array. The explicit QVariant around
    // it keeps the braces from being read as the argument list itself.
    QTest::newRow("one list argument") << QStringLiteral("sum") << QList<QVariant>{QVariant(QVariantList{1, 2})}
                                       << head + "<methodName>sum</methodName>\r\n<params>\r\n<param>\r\n"
                                                 "<value><array><data>\r\n<value><int>1</int></value>\r\n"
                                                 "<value><int>2</int></value>\r\n</data></array></value>\r\n"
                                                 "</param>\r\n</params>\r\n</methodCall>\r\n"
                                       << none;
    QTest::newRow("empty name") << QString() << QList<QVariant>()
                                << head + "<methodName></methodName>\r\n</methodCall>\r\n" << none;
    QTest::newRow("dotted name") << QStringLiteral("system.listMethods") << QList<QVariant>()
                                 << head + "<methodName>system.listMethods</methodName>\r\n</methodCall>\r\n" << none;
    // The method name is escaped like a struct key, with entities and not with a CDATA section.
    QTest::newRow("escaped name") << QStringLiteral("a<b&c>d") << QList<QVariant>()
                                  << head + "<methodName>a&lt;b&amp;c&gt;d</methodName>\r\n</methodCall>\r\n" << none;
    QTest::newRow("carriage return in the name") << QStringLiteral("a\rb") << QList<QVariant>()
                                                 << head + "<methodName>a&#13;b</methodName>\r\n</methodCall>\r\n" << none;
    // Only the argument that is too deep is lost. Its empty param holds the first position, and
    // the 2 after it is still written.
    QTest::newRow("argument past the nesting bound")
        << QStringLiteral("add") << QList<QVariant>{nested(257, QVariant(1)), 2}
        << head + "<methodName>add</methodName>\r\n<params>\r\n<param>\r\n</param>\r\n<param>\r\n"
                  "<value><int>2</int></value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n"
        << QStringList{QStringLiteral("Failed to marshal value nested deeper than 256 levels")};
    QTest::newRow("utf-8 name") << QString::fromUtf8("gr\xc3\xbc\xc3\x9f.\xe2\x82\xac") << QList<QVariant>()
                                << head + "<methodName>gr\xc3\xbc\xc3\x9f.\xe2\x82\xac</methodName>\r\n</methodCall>\r\n"
                                << none;
}

void TestEncode::markupCall()
{
    QFETCH(QString, method);
    QFETCH(QList<QVariant>, args);
    QFETCH(QByteArray, document);
    QFETCH(QStringList, warnings);

    WarningCapture capture;
    // A document comes back in full even when an argument has no form, so the comparison of the
    // warnings belongs to the result as much as the bytes do.
    QCOMPARE(QueryPrivate::markupCall(method, args), document);
    QCOMPARE(WarningCapture::texts(), warnings);
}

// What is escaped or split comes back unchanged through an XML parser.
void TestEncode::namesReadBack_data()
{
    QTest::addColumn<QString>("text");
    // The text already contains "&amp;", whose ampersand has to be escaped again. Left alone, it
    // would come back as a bare "&".
    QTest::newRow("markup") << QStringLiteral("a<b&c>d;&amp;");
    // The second end has a bracket more before it and a ">" more after it, so the split has to
    // fall at the right bracket.
    QTest::newRow("cdata end") << QStringLiteral("x]]>y]]]>>z");
    QTest::newRow("non-ascii") << QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

void TestEncode::namesReadBack()
{
    QFETCH(QString, text);
    // The same text goes out in four places: as the method name, a string, a struct key and an
    // entry of a string list. The name and the key use references and the other two use CDATA, so
    // both ways of protecting text are read back.
    const QByteArray document = QueryPrivate::markupCall(
        text, {text, QVariantMap{{text, 1}}, QStringList{text}});
    QDomDocument parsed;
    QString error;
    QVERIFY2(parsed.setContent(document, &error), qPrintable(error));
    const QDomElement call = parsed.documentElement();
    QCOMPARE(call.firstChildElement(QStringLiteral("methodName")).text(), text);
    // The count is 3 because QDomDocument drops text that is only white space, such as the line
    // ends between the param elements.
    const QDomNodeList params = call.firstChildElement(QStringLiteral("params")).childNodes();
    QCOMPARE(params.size(), 3);
    // The path is param, value, string. text() joins the CDATA sections of the element, which puts
    // a split "]]>" together again.
    QCOMPARE(params.at(0).firstChild().firstChild().toElement().text(), text);
    QCOMPARE(params.at(1).toElement().elementsByTagName(QStringLiteral("name")).at(0).toElement().text(), text);
    QCOMPARE(params.at(2).toElement().elementsByTagName(QStringLiteral("string")).at(0).toElement().text(), text);
}

// Line ends of every kind come back from every decoder as they went out.
void TestEncode::carriageReturnsReadBack_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("CR") << QVariant(QStringLiteral("a\rb"));
    QTest::newRow("LF") << QVariant(QStringLiteral("a\nb"));
    QTest::newRow("CR LF") << QVariant(QStringLiteral("a\r\nb"));
    // A single carriage return leaves an empty section on either side of its reference, and
    // neither may add anything to the text.
    QTest::newRow("lone CR at both ends") << QVariant(QStringLiteral("\r"));
    QTest::newRow("CR LF alone") << QVariant(QStringLiteral("\r\n"));
    QTest::newRow("CR inside a cdata end") << QVariant(QStringLiteral("]]\r>]]>\r"));
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("\r\r"), QStringLiteral("x\r\n")});
    // Keys and values protect a carriage return differently, so one map exercises both ways.
    QTest::newRow("member names") << QVariant(mapOf({{QStringLiteral("a\rb"), QStringLiteral("\r")},
                                                     {QStringLiteral("c\r\nd"), 1}}));
}

void TestEncode::carriageReturnsReadBack()
{
    QFETCH(QVariant, value);
    // marshal writes just the value, while the decoders expect a whole response, so the envelope
    // is put around it here.
    const QByteArray body = "<?xml version=\"1.0\"?>\r\n<methodResponse><params>\r\n<param>\r\n"
                            + QueryPrivate::marshal(value) + "</param>\r\n</params></methodResponse>\r\n";
    // A string list comes back as a list of strings.
    const QVariant expected = value.userType() == QMetaType::QStringList ? QVariant(value.toList()) : value;
    const BothPaths::Outcome tree = BothPaths::treePath(body);
    QVERIFY(tree.success);
    // The difference is an empty string when the two agree. value(0) gives an invalid variant for
    // an empty result, so a missing value shows as a difference and not as an access out of range.
    QCOMPARE(BothPaths::difference(expected, tree.data.value(0), QString()), QString());
    COMPARE_BOTH_PATHS(body);
}

// Far past the bound: nothing is written and nothing recurses once per level.
void TestEncode::millionLevelsDeep()
{
    QVariant value = nested(1000000, QVariant(1));
    WarningCapture capture;
    // The result is the same as one level past the bound: no bytes and a single warning, not one
    // for each level beyond it.
    QCOMPARE(QueryPrivate::marshal(value), QByteArray());
    QCOMPARE(WarningCapture::texts(), QStringList{QStringLiteral("Failed to marshal value nested deeper than 256 levels")});
    QVERIFY(!QueryPrivate::encodingProblem(value).isEmpty());
    // QVariant's own destructor would recurse once per level: take it apart from the top.
    while (value.userType() == QMetaType::QVariantList) {
        // The copy shares the rest of the nest. When `value` is then overwritten, the outer list
        // is freed, but the lists below are still held by `inner`, so destruction stops after one
        // level. The loop ends at the int.
        const QVariant inner = value.toList().constFirst();
        value = inner;
    }
}

void TestEncode::encodingProblem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("problem");

    // An empty problem means that the value can be sent. Tab, carriage return and line feed are
    // the only control characters XML 1.0 allows, and the byte 0x01 is harmless because it goes
    // out as base64. An invalid date-time is accepted too.
    QTest::newRow("every encoded type") << QVariant(QVariantList{1, true, 2.5, QStringLiteral("\t\r\n"), QByteArray("\x01"),
                                                                 QDateTime(), QStringList(), QVariantMap()})
                                        << QString();
    QTest::newRow("at the bound") << nested(256, QVariant(1)) << QString();
    QTest::newRow("uint") << QVariant(5u) << QStringLiteral("uint has no XML-RPC form");
    // A problem inside a container is preceded by its place, a quoted key here and an index
    // counted from zero in the next row. At the top level, as with the uint above, there is no
    // place to give.
    QTest::newRow("float in a struct") << QVariant(mapOf({{QStringLiteral("k"), QVariant(1.5f)}}))
                                       << QStringLiteral("at [\"k\"]: float has no XML-RPC form");
    QTest::newRow("NaN in a list") << QVariant(QVariantList{1, std::numeric_limits<double>::quiet_NaN()})
                                   << QStringLiteral("at [1]: double nan has no XML-RPC form");
    QTest::newRow("vertical tab") << QVariant(QStringLiteral("\v")) << QStringLiteral("QString holds U+000B, which XML 1.0 cannot carry");
    // A bad key is reported as a member name and without a place, since the fault is in the name
    // and not in a value under it.
    QTest::newRow("U+FFFE in a key") << QVariant(mapOf({{QString(QChar(0xfffe)), 1}}))
                                     << QStringLiteral("member name holds U+FFFE, which XML 1.0 cannot carry");
    // A low surrogate followed by a high one is no pair, so both are unpaired. The report names
    // the first, U+DC00.
    QTest::newRow("surrogates out of order")
        << QVariant(QString(QChar(0xdc00)) + QChar(0xd800))
        << QStringLiteral("QString holds the unpaired surrogate U+DC00, which XML 1.0 cannot carry");
    QTest::newRow("a pair is fine") << QVariant(QString::fromUtf8("\xf0\x9f\x98\x80")) << QString();
    // The text names the type of the list, not that of the int inside it, and no path of 257
    // indexes is put in front.
    QTest::newRow("past the bound") << nested(257, QVariant(1))
                                    << QStringLiteral("QVariantList is nested deeper than 256 levels");
}

// The check the tool applies to its arguments: no warning, what and where.
void TestEncode::encodingProblem()
{
    QFETCH(QVariant, value);
    QFETCH(QString, problem);
    WarningCapture capture;
    QCOMPARE(QueryPrivate::encodingProblem(value), problem);
    QCOMPARE(WarningCapture::texts(), QStringList());
}

// Strings are converted several units at a time: a unit that takes more than a copy
// must come out the same wherever it falls among plain ones, in texts of every
// length around a block, of one script or of several.
void TestEncode::stringUnitAtEveryPlace_data()
{
    // `text` is what the unit becomes inside an open CDATA section, and `sendable` is whether
    // encodingProblem accepts it. They are separate because marshal also writes units that are
    // refused.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("sendable");

    QTest::newRow("cdata end") << QStringLiteral("]]>") << QByteArray("]]]]><![CDATA[>") << true;
    // A ">" calls for a split only after "]]". Alone it is copied, and so it must not be taken for
    // the end of a section at the start of a block.
    QTest::newRow("greater-than") << QStringLiteral(">") << QByteArray(">") << true;
    QTest::newRow("carriage return") << QStringLiteral("\r") << QByteArray("]]>&#13;<![CDATA[") << true;
    QTest::newRow("line feed") << QStringLiteral("\n") << QByteArray("\n") << true;
    QTest::newRow("control") << QStringLiteral("\x01") << QByteArray("\x01") << false;
    QTest::newRow("pair") << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) << QByteArray("?") << false;
    QTest::newRow("lone low surrogate") << QString(QChar(0xdfff)) << QByteArray("?") << false;
    // The first unit above the surrogates, so a range check that goes one too far would turn it
    // into "?".
    QTest::newRow("U+E000") << QString(QChar(0xe000)) << QByteArray("\xee\x80\x80") << true;
    // The last unit below U+FFFE, which the next row shows being written but refused.
    QTest::newRow("U+FFFD") << QString(QChar(0xfffd)) << QByteArray("\xef\xbf\xbd") << true;
    QTest::newRow("U+FFFE") << QString(QChar(0xfffe)) << QByteArray("\xef\xbf\xbe") << false;
}

void TestEncode::stringUnitAtEveryPlace()
{
    QFETCH(QString, unit);
    QFETCH(QByteArray, text);
    QFETCH(bool, sendable);

    // The first text is pure ASCII. The second mixes characters of one, two and three bytes, among
    // them U+D7FF, the last before the surrogates. Neither holds "]", ">", a carriage return or a
    // surrogate, so the unit under test cannot combine with its neighbours. The space before "b"
    // also ends the \xad escape, which would otherwise take the "b" as another hex digit.
    const QString scripts[] = {QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"),
                               QString::fromUtf8("a\xc3\xa9\xe4\xb8\xad b<&\xd0\xb6\xed\x9f\xbfz\xc3\xbf\xe2\x82\xac")};
    for (const QString &script : scripts) {
        // The unit starts at each index from 0 to 18 with 0 to 18 characters after it: 361 strings
        // for each script.
        for (int before = 0; before <= 18; ++before) {
            for (int after = 0; after <= 18; ++after) {
                QString head;
                QString tail;
                for (int i = 0; i < before; ++i)
                    head += script.at(i % script.size());
                // Steps of 7 from index 3 make the tail differ from the head: it begins "dkr"
                // where the head begins "abc". As 7 shares no factor with either script's length,
                // 36 or 12, no character repeats before the whole script has been used.
                for (int i = 0; i < after; ++i)
                    tail += script.at((i * 7 + 3) % script.size());
                const QString value = head + unit + tail;
                // Plain toUtf8 is enough for head and tail because the scripts hold nothing that
                // is split or replaced. Only the unit needs its expected form from the table.
                const QByteArray expected = "<value><string><![CDATA[" + head.toUtf8() + text + tail.toUtf8()
                    + "]]></string></value>\r\n";
                QCOMPARE(QueryPrivate::marshal(QVariant(value)), expected);
                QCOMPARE(QueryPrivate::encodingProblem(QVariant(value)).isEmpty(), sendable);
            }
        }
    }
}

// No window system is needed: the macro gives the program a main with a QCoreApplication. The moc
// file is included after it because the class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEncode)
#include "tst_codec_encode.moc"
