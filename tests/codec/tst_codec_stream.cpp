// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The query decodes responses with a streaming decoder; it must give what the tree path
// gives (values, null-ness, fault codes, texts, warnings) for documents of every shape.
#include "bothpaths.h"
#include "codectest.h"

#include <QtTest/QtTest>

using Tolvex::QueryPrivate;

namespace {

// Feeds response documents to the codec's decoding paths and checks that they agree on values,
// faults and warnings. Small helpers build a body from the inside out, the _data slots turn such
// bodies into rows, and the test slots run each row through the BothPaths functions, with the tree
// path's outcome as the reference. Some slots also check the route taken: whether the scanner
// accepts a body, whether it can be decoded piece by piece, and whether a long base64 text takes
// over the body's memory. Warning filters are process-wide, so the test that sets one also resets
// it.
QByteArray message(const QByteArray &params)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n" + params + "</params>\n</methodResponse>\n";
}

// Wraps one value in a param inside a full message, so a row needs only the part it is about.
QByteArray param(const QByteArray &value)
{
    return message("<param>" + value + "</param>\n");
}

// Nests core in as many copies of open and close as times says. With times 2, open [, close ] and
// core x the result is [[x]]; with times 0 it is core alone. Each close must end just what one
// open begins, or the document is no longer balanced.
QByteArray repeated(int times, const QByteArray &open, const QByteArray &close, const QByteArray &core)
{
    QByteArray text;
    for (int i = 0; i < times; ++i)
        text += open;
    text += core;
    for (int i = 0; i < times; ++i)
        text += close;
    return text;
}

// The text goes into the member as it is, so a row can leave out the name or the value, swap them
// or put other nodes between.
QByteArray member(const QByteArray &inside)
{
    return param("<value><struct><member>" + inside + "</member></struct></value>");
}

} // namespace

class TestStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void irregularShapes_data();
    void irregularShapes();
    void largeValues_data();
    void largeValues();
    void warningsHeldBackForMalformed_data();
    void warningsHeldBackForMalformed();
    void warningsOff();
    void scannedShapes_data();
    void scannedShapes();
    void declinedByScanner_data();
    void declinedByScanner();
    void longBase64_data();
    void longBase64();
};

// The rows hold no expected values: the tree path's outcome is what the others are held to, so an
// odd shape can be added without working out what it decodes to.
void TestStream::irregularShapes_data()
{
    QTest::addColumn<QByteArray>("body");

    // Comments and processing instructions where a node is looked at.
    QTest::newRow("comment before type") << param("<value><!-- c --><int>1</int></value>");
    QTest::newRow("pi before type") << param("<value><?p d?><int>1</int></value>");
    QTest::newRow("comment after type") << param("<value><int>1</int><!-- c --></value>");
    // The comment splits the digits into two text nodes, 1 and 2.
    QTest::newRow("comment inside int") << param("<value><int>1<!-- c -->2</int></value>");
    QTest::newRow("comment in untyped") << param("<value> a <!-- c --> b </value>");
    QTest::newRow("comment only in value") << param("<value><!-- c --></value>");
    QTest::newRow("blank and comment in value") << param("<value> <!-- c --> </value>");
    QTest::newRow("blank, comment, type") << param("<value> <!-- c --> <int>1</int></value>");
    QTest::newRow("comment first in param") << message("<param><!-- c --><value><int>1</int></value></param>");
    QTest::newRow("comment first in root") << QByteArray("<methodResponse><!-- c --><params/></methodResponse>");
    QTest::newRow("pi in params") << message("<?p?><param><value>1</value></param>");
    QTest::newRow("comment in data") << param("<value><array><data><!-- a --><?b?><value>1</value></data></array></value>");
    QTest::newRow("comment in struct") << param("<value><struct><!-- c --><?p?></struct></value>");
    QTest::newRow("comment in member") << member("<!-- c --><name>a</name><!-- d --><value>1</value>");

    // Members whose name or value are not where servers put them.
    QTest::newRow("value before name") << member("<value><int>1</int></value><name>a</name>");
    // In document order the inner name comes before the outer one, so a search through all
    // descendants would meet "in" before "out".
    QTest::newRow("value holding the name")
        << member("<value><struct><member><name>in</name><value>1</value></member></struct></value><name>out</name>");
    QTest::newRow("name and value wrapped") << member("<x><name>a</name></x><y><z><value><int>2</int></value></z></y>");
    // The first value in document order lies inside the name, and it splits the name's own text
    // into a and c.
    QTest::newRow("value inside name") << member("<name>a<b><value><int>3</int></value></b>c</name><value>4</value>");
    QTest::newRow("markup inside name") << member("<name>a<b> </b><string> </string><value> </value>z</name><value>1</value>");
    // Found by the differential fuzzer: the value sits in a piece that is dropped once searched.
    QTest::newRow("value in a wrapper after a wrapped name")
        << param("<value><struct><member><value><struct><member><name>in</name><value><nil/></value></member>"
                 "</struct></value><name>out</name></member><member><x><name>a</name></x><y><value><int>4</int>"
                 "</value>]</y></member></struct></value>");
    QTest::newRow("two names") << member("<name>a</name><name>b</name><value>1</value>");
    QTest::newRow("two values") << member("<name>a</name><value>1</value><value>2</value>");
    QTest::newRow("Name and Value") << member("<Name>a</Name><Value>1</Value>");
    QTest::newRow("only a name") << member("<name>a</name>");
    QTest::newRow("only a value") << member("<value>x</value>");
    QTest::newRow("empty member") << member("");
    QTest::newRow("blank name") << member("<name> </name><value>1</value>");
    QTest::newRow("empty name") << member("<name/><value>1</value>");
    QTest::newRow("cdata name") << member("<name><![CDATA[ ]]></name><value>1</value>");
    QTest::newRow("member is text") << param("<value><struct>text<member><name>a</name><value>1</value></member></struct></value>");
    QTest::newRow("member is cdata") << param("<value><struct><![CDATA[]]></struct></value>");
    QTest::newRow("member named value") << param("<value><struct><value><name>a</name><value>1</value></value></struct></value>");
    QTest::newRow("nested members")
        << member("<member><name>a</name><value>1</value></member><member><name>b</name><value>2</value></member>");
    // The first member has no name and the second an empty one, which sets a missing key against
    // an empty key; k comes twice, with 3 and then 4, so the row also covers which of two equal
    // keys wins.
    QTest::newRow("duplicate keys, null and empty")
        << param("<value><struct><member><value>1</value></member><member><name/><value>2</value></member>"
                 "<member><name>k</name><value>3</value></member><member><name>k</name><value>4</value></member>"
                 "</struct></value>");
    QTest::newRow("extra children after value") << member("<name>a</name><value>1</value><x><value>9</value></x>junk");
    QTest::newRow("unknown type, with content") << param("<value><nil><a><b>x</b></a></nil></value>");
    QTest::newRow("unknown types in struct")
        << param("<value><struct><member><name>a</name><value><nil/></value></member>"
                 "<member><name>b</name><value><i8>1</i8></value></member></struct></value>");

    // Markup inside scalars, CDATA and whitespace.
    QTest::newRow("markup in string") << param("<value><string>a<b>b<c> </c></b> <value> </value>c</string></value>");
    QTest::newRow("markup in int") << param("<value><int> 4<b>2</b> </int></value>");
    QTest::newRow("markup in base64") << param("<value><base64>aGV<x>s</x>bG8=</base64></value>");
    QTest::newRow("cdata mixing") << param("<value><string>a<![CDATA[<b>]]>&amp;<![CDATA[]]>c</string></value>");
    QTest::newRow("cdata int") << param("<value><int><![CDATA[ 12 ]]></int></value>");
    QTest::newRow("cdata untyped") << param("<value><![CDATA[x]]></value>");
    QTest::newRow("cdata before type") << param("<value><![CDATA[]]><int>1</int></value>");
    QTest::newRow("cdata in data") << param("<value><array><data><![CDATA[x]]></data></array></value>");
    QTest::newRow("blank cdata in value") << param("<value><![CDATA[ ]]><int>1</int></value>");
    QTest::newRow("blank text in int") << param("<value><int> </int></value>");
    // Written out in full because message() puts in bare line feeds. An XML parser turns each CR
    // LF into one line feed, so the string here is a single line feed.
    QTest::newRow("CR LF everywhere") << QByteArray("<methodResponse>\r\n<params>\r\n<param>\r\n<value>\r\n"
                                                    "<string>\r\n</string>\r\n</value>\r\n</param>\r\n</params>\r\n"
                                                    "</methodResponse>\r\n");
    QTest::newRow("tabs") << param("<value>\t<struct>\t<member>\t<name>\ta\t</name>\t<value>\t</value>\t</member>"
                                   "\t</struct>\t</value>");
    QTest::newRow("data named value") << param("<value><array><value> <value>1</value> </value></array></value>");
    QTest::newRow("data named value, blank only") << param("<value><array><value> <!-- c --> </value></array></value>");
    QTest::newRow("data named string") << param("<value><array><string> <value>1</value> </string></array></value>");
    QTest::newRow("param named value") << message("<value> <value>1</value></value>");
    QTest::newRow("param named string") << message("<string> <value>1</value></string>");
    QTest::newRow("root named value") << QByteArray("<value> <params><param><value>1</value></param></params></value>");
    QTest::newRow("root named string") << QByteArray("<string> <params/></string>");
    QTest::newRow("item named string") << param("<value><array><data><string> </string><x> </x></data></array></value>");
    QTest::newRow("text before data") << param("<value><array>x<data><value>1</value></data></array></value>");
    QTest::newRow("text in params") << message("text<param><value>1</value></param>more");
    QTest::newRow("entities") << param("<value><string>&lt;&amp;&gt;&quot;&apos;&#65;&#x1F600;</string></value>");
    QTest::newRow("non-ascii type") << param("<value><\xc3\x8fnt>1</\xc3\x8fnt></value>");
    // The lower-case form of U+0130 in Unicode is an i with a combining dot, not a plain i, so
    // lowering does not make this the name string.
    QTest::newRow("dotted capital I") << param("<value><STR\xc4\xb0NG> </STR\xc4\xb0NG></value>");
    // U+017F equals s when case is folded but is its own lower-case form, so the two ways of
    // ignoring case differ on this name.
    QTest::newRow("long s") << param("<value><array><data><\xc5\xbftring> </\xc5\xbftring></data></array></value>");
    QTest::newRow("prefixed") << param("<value xmlns:x=\"urn:x\"><x:int>1</x:int></value>");
    QTest::newRow("attributes") << param("<value a=\"1\"><int b='2'>3</int></value>");
    QTest::newRow("date-times")
        << message("<param><value><dateTime.iso8601>19980717T14:08:55Z</dateTime.iso8601></value></param>"
                   "<param><value><datetime>1998-07-17T14:08:55+02:00</datetime></value></param>"
                   "<param><value><datetime></datetime></value></param>");
    QTest::newRow("doubles") << message("<param><value><double>nan</double></value></param>"
                                        "<param><value><double>-0</double></value></param>"
                                        "<param><value><double>1e400</double></value></param>");
    QTest::newRow("empty scalars")
        << message("<param><value><string/></value></param><param><value><base64/></value></param>"
                   "<param><value/></param><param><value><int/></value></param>");
    QTest::newRow("fault with extras")
        << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value><double>4.6"
                      "</double></value></member><member><name>faultString</name><value><base64>aGk=</base64>"
                      "</value></member></struct></value><value>2</value></fault><x/></methodResponse>");
    QTest::newRow("fault code as bool")
        << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value><boolean>1"
                      "</boolean></value></member></struct></value></fault></methodResponse>");
    QTest::newRow("fault with comment first")
        << QByteArray("<methodResponse><fault><!-- c --><value>x</value></fault></methodResponse>");

    // Nesting at and past the bound, in arrays, structs and odd members.
    const int bound = QueryPrivate::MaxNestingDepth;
    // array and strct end where a value is expected and are filled with a whole value or, for
    // array, also a comment. odd ends inside an open value, so its core is a bare int, and its
    // name comes only after the nested part.
    const QByteArray array("<value><array><data>");
    const QByteArray arrayEnd("</data></array></value>");
    const QByteArray strct("<value><struct><member><name>m</name>");
    const QByteArray strctEnd("</member></struct></value>");
    const QByteArray odd("<value><struct><member><value>");
    const QByteArray oddEnd("</value><name>n</name></member></struct></value>");
    // Two depths up to the bound and two beyond it, so a limit that is off by one shows.
    for (int levels : {bound - 1, bound, bound + 1, bound + 2}) {
        QTest::addRow("arrays %d", levels) << param(repeated(levels, array, arrayEnd, "<value><nil/></value>"));
        QTest::addRow("structs %d", levels) << param(repeated(levels, strct, strctEnd, "<value>1</value>"));
        QTest::addRow("odd members %d", levels) << param(repeated(levels, odd, oddEnd, "<int>1</int>"));
        QTest::addRow("comment at %d", levels) << param(repeated(levels, array, arrayEnd, "<!-- c -->"));
        QTest::addRow("member without value at %d", levels)
            << param(repeated(levels, strct, strctEnd, "<value><struct><member><name>x</name></member></struct></value>"));
    }
    // Five elements already surround the outermost b: methodResponse, params, param, value and
    // string. With MaxElementDepth more the innermost text lies past the cut, while the y comes
    // after the nest has closed.
    QTest::newRow("elements past the depth cut")
        << param("<value><string>" + repeated(QueryPrivate::MaxElementDepth, "<b>", "</b>", "x ") + "y</string></value>");
    QTest::newRow("member wrapped past the depth cut")
        << member("<name>a</name>" + repeated(QueryPrivate::MaxElementDepth, "<x>", "</x>", "<value>1</value>"));

    // Refused documents, late in the body after a held-back warning.
    QTest::newRow("DTD") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse>\n<methodResponse/>");
    // Swapping the end tag of the root keeps everything before it well-formed, so the fault comes
    // to light only after the unknown type has been seen.
    QTest::newRow("malformed after unknown type") << param("<value><nil/></value>").replace("</methodResponse>", "</oops>");
    QTest::newRow("malformed after odd member")
        << member("<value><nil/></value><name>a</name>").replace("</methodResponse>", "</oops>");
    QTest::newRow("trailing garbage") << param("<value><nil/></value>") + "garbage";
    QTest::newRow("second root") << param("<value>1</value>") + "<methodResponse/>";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no root") << QByteArray("<?xml version=\"1.0\"?><!-- c -->");
    // The byte 0xFF never occurs in UTF-8, and it comes after a value that warns.
    QTest::newRow("bad UTF-8 late") << param("<value><nil/></value><value>\xff</value>");
    QTest::newRow("encoding declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><methodResponse>"
                                                     "<params><param><value>\xe9</value></param></params></methodResponse>");
    // The length is needed because of the NUL bytes: as a C string the text would end at the first
    // of them. fromRawData() does not copy, which a literal allows, as it lives as long as the
    // program.
    QTest::newRow("UTF-16") << QByteArray::fromRawData("\xff\xfe<\0r\0/\0>\0", 10);
}

void TestStream::irregularShapes()
{
    QFETCH(QByteArray, body);
    COMPARE_BOTH_PATHS(body);
}

// Values long enough to cross the reader's chunks and to be read from the body directly.
void TestStream::largeValues_data()
{
    QTest::addColumn<QByteArray>("body");

    QByteArray base64;
    // Each number is encoded by itself, so padding also stands in the middle: 0 gives MA== with a
    // line feed after it, 7 gives Nw== with a tab and a space. Where both divisors fit, as at 133,
    // the line feed wins. The digits and padding alone come to 36000 characters.
    for (int i = 0; i < 5000; ++i)
        base64 += QByteArray::number(i).toBase64() + (i % 19 == 0 ? "\n" : i % 7 == 0 ? "\t " : "");
    QTest::newRow("base64") << param("<value><base64>" + base64 + "</base64></value>");
    QTest::newRow("BASE64 in a struct")
        << member("<name>b</name><value><BASE64>" + base64 + "</BASE64></value>");
    QTest::newRow("base64 with CR") << param("<value><base64>" + base64 + "\r\n" + base64 + "</base64></value>");
    QTest::newRow("base64 and comment") << param("<value><base64>" + base64 + "<!--c-->" + base64 + "</base64></value>");
    QTest::newRow("base64 as untyped content")
        << param("<value><array><base64>" + base64 + "</base64></array></value>");
    QTest::newRow("base64 as data") << param("<value><array><data><base64>" + base64 + "</base64></data></array></value>");
    // The opening tag is only text of a comment here, and the shortcut for long base64 must not
    // start on it.
    QTest::newRow("base64 in a comment") << param("<value><!-- <base64>" + base64 + "<x --><int>1</int></value>");
    QTest::newRow("base64 in CDATA") << param("<value><string><![CDATA[<base64>" + base64 + "<]]></string></value>");
    QTest::newRow("base64 as root") << "<base64>" + base64 + "</base64>";
    QTest::newRow("base64 declared Latin-1")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + param("<value><base64>" + base64 + "</base64></value>");

    // Each item has a two-byte character and a reference, and the items grow with the number of
    // digits, so the ends of chunks fall at changing places in them.
    QByteArray strings;
    for (int i = 0; i < 3000; ++i)
        strings += "<value><string>s\xc3\xa9&lt;" + QByteArray::number(i) + "</string></value>\n";
    QTest::newRow("strings") << param("<value><array><data>\n" + strings + "</data></array></value>");
}

void TestStream::largeValues()
{
    QFETCH(QByteArray, body);
    COMPARE_BOTH_PATHS(body);
    // The query's own chunks, with base64 read from the body.
    const BothPaths::Outcome tree = BothPaths::treePath(body);
    const QString d = BothPaths::difference(tree, BothPaths::streamPath(body, 8192, 1024), false);
    // An empty difference means the outcomes agree; otherwise the text becomes the failure
    // message.
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

// The tree path writes no warning for a document it refuses, however late the fault.
void TestStream::warningsHeldBackForMalformed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unknown type") << param("<value><nil/></value>") + "<junk";
    QTest::newRow("too deep")
        << param(repeated(QueryPrivate::MaxNestingDepth + 1, "<value><array><data>", "</data></array></value>",
                          "<value/>"))
               + "&bad;";
    QTest::newRow("odd member") << member("<value><nil/></value>") + "</x>";
}

void TestStream::warningsHeldBackForMalformed()
{
    QFETCH(QByteArray, body);
    const BothPaths::Outcome outcome = BothPaths::queryPath(body);
    // These are fixed expectations: comparing the paths alone would also pass if both wrote the
    // same early warning.
    QVERIFY(!outcome.wellFormed);
    QCOMPARE(outcome.errorCode, -1);
    QCOMPARE(outcome.warnings, QStringList());
    COMPARE_BOTH_PATHS(body);
}

// With warnings off for the category nothing is written and the values stay the same.
void TestStream::warningsOff()
{
    const QByteArray body = member("<value><nil/></value><name>a</name>");
    const BothPaths::Outcome on = BothPaths::queryPath(body);
    QCOMPARE(on.warnings.size(), 1);
    // No check may stand between this line and the reset below: a failing one leaves the function
    // at once, and the class has no cleanup() to restore the rules for the tests that follow.
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.warning=false"));
    const BothPaths::Outcome off = BothPaths::queryPath(body);
    const BothPaths::Outcome tree = BothPaths::treePath(body);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(off.warnings, QStringList());
    QCOMPARE(BothPaths::difference(off, tree), QString());
    BothPaths::Outcome onWithout = on;
    onWithout.warnings.clear();
    QCOMPARE(BothPaths::difference(off, onWithout), QString());
}

// The shapes servers write are decoded by the scanner straight from the bytes, with the
// tree path's outcome.
void TestStream::scannedShapes_data()
{
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("add(2,3)") << param("<value><int>5</int></value>");
    QTest::newRow("no declaration") << QByteArray("<methodResponse><params><param><value><i4>-7</i4></value></param></params></methodResponse>");
    // The line ends in the string are a CR LF and a lone CR; an XML parser reads each as one line
    // feed, so the bytes cannot be copied as they are.
    QTest::newRow("declaration with encoding, CR LF")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodResponse>\r\n<params>\r\n<param>\r\n"
                      "<value><string>a\r\nb\rc</string></value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n");
    QTest::newRow("single quotes, space before ?>")
        << QByteArray("<?xml version='1.0' encoding='utf-8' ?><r><params/></r>");
    // The ints include the lowest 32-bit number, a plus sign, leading zeros, blanks around the
    // digits and an upper-case tag. In the first base64 the reference stands for a line feed in
    // the middle of the digits, which spell hello.
    QTest::newRow("scalars") << message(
        "<param><value><double>2.5</double></value></param><param><value><boolean>TRUE</boolean></value></param>"
        "<param><value><boolean> 1</boolean></value></param><param><value><int> 7 </int></value></param>"
        "<param><value><int>-2147483648</int></value></param><param><value><int>+12</int></value></param>"
        "<param><value><int>0012</int></value></param><param><value><INT>3</INT></value></param>"
        "<param><value><dateTime.iso8601>19980717T14:08:55Z</dateTime.iso8601></value></param>"
        "<param><value><datetime>2024-01-02T03:04:05+01:00</datetime></value></param>"
        "<param><value><base64>aGVs&#10;bG8=</base64></value></param><param><value><base64/></value></param>"
        "<param><value><base64>  </base64></value></param>");
    QTest::newRow("strings and untyped") << message(
        "<param><value><string/></value></param><param><value><string></string></value></param>"
        "<param><value><string>  </string></value></param><param><value>  </value></param>"
        "<param><value/></param><param><value></value></param><param><value> x </value></param>"
        "<param><value>\n<string>y</string>\n</value></param>");
    // The raw characters take two, three and four bytes. The mark that closes a CDATA section may
    // not stand in text as such, so its last character is written as a reference here; that
    // character by itself is allowed.
    QTest::newRow("references and UTF-8") << param(
        "<value><string>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80]]&gt;></string></value>");
    // b is given twice with different types, one name is a blank and one is empty, and arrays come
    // with an empty data, with none and with only a blank.
    QTest::newRow("containers") << param(
        "<value><struct>\n<member><name>b</name><value><array><data/></array></value></member>\n"
        "<member> <name> </name> <value><array></array></value> </member>"
        "<member><name>a&amp;\xc3\xa9</name><value><array> </array></value></member>"
        "<member><name>b</name><value><struct/></value></member>"
        "<member><name>c</name><value/></member>"
        "<member><name/><value><array><data><value/><value>1</value><value><int>2</int></value></data></array></value></member>"
        "</struct></value>");
    QTest::newRow("fault") << QByteArray(
        "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int>"
        "</value></member><member><name>faultString</name><value><string>Too many</string></value></member></struct>"
        "</value></fault></methodResponse>");
    QTest::newRow("FAULT, string code") << QByteArray(
        "<r><FAULT><value><struct><member><name>faultCode</name><value>12</value></member></struct></value></FAULT></r>");
    QTest::newRow("fault not a struct") << QByteArray("<r><fault><value>x</value></fault></r>");
    QTest::newRow("Params, empty") << QByteArray("<r><Params></Params></r>\n");
    QTest::newRow("nested") << param(repeated(100, "<value><array><data>", "</data></array></value>", "<value>1</value>"));
}

void TestStream::scannedShapes()
{
    QFETCH(QByteArray, body);
    // Starts as the wrong answer, so the check fails if scanPath() leaves it alone.
    bool accepted = false;
    BothPaths::scanPath(body, &accepted);
    QVERIFY(accepted);
    COMPARE_BOTH_PATHS(body);
    // What the scanner takes is decoded as it arrives, wherever the pieces end; a body
    // in one piece is decoded whole.
    for (const int piece : {1, 2, 5, 64}) {
        // Pieces of one byte end at every place there is, in tags, references and UTF-8 sequences
        // alike. A piece as long as the body would not split it, and that case is checked below
        // with the opposite result.
        if (piece < body.size())
            QVERIFY2(BothPaths::feedStreams(body, piece), qPrintable(QStringLiteral("pieces of %1").arg(piece)));
    }
    QVERIFY(!BothPaths::feedStreams(body, int(body.size())));
}

// Anything unusual goes to the stream reader's path, and the outcome stays the tree's.
void TestStream::declinedByScanner_data()
{
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "<value><string>a</string></value>";
    QTest::newRow("comment") << param("<value><string>a<!--c--></string></value>");
    QTest::newRow("CDATA") << param("<value><string><![CDATA[a]]></string></value>");
    QTest::newRow("processing instruction") << "<?p?>" + param(ok);
    QTest::newRow("DTD") << "<!DOCTYPE r [<!ENTITY e \"x\">]>" + param("<value>&e;</value>");
    QTest::newRow("undeclared entity") << param("<value>&e;</value>");
    QTest::newRow("attribute") << param("<value a=\"1\"><int>1</int></value>");
    QTest::newRow("space in tag") << param("<value ><int>1</int></value>");
    QTest::newRow("Latin-1 declared") << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + param("<value>\xe9</value>");
    QTest::newRow("version 1.1") << QByteArray("<?xml version=\"1.1\"?><r><params/></r>");
    QTest::newRow("standalone") << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?><r><params/></r>");
    QTest::newRow("BOM") << "\xef\xbb\xbf" + param(ok);
    QTest::newRow("broken UTF-8") << param("<value>\xc3(</value>");
    // The two bytes are the forbidden long form of a slash, U+002F.
    QTest::newRow("overlong UTF-8") << param("<value>\xc0\xaf</value>");
    // These bytes would give U+D800, which is no character by itself and has no place in UTF-8.
    QTest::newRow("surrogate in UTF-8") << param("<value>\xed\xa0\x80</value>");
    QTest::newRow("control character") << param("<value>a\x01</value>");
    // The length of 17 keeps the NUL and the end tag after it; without it the literal would end at
    // the NUL.
    QTest::newRow("NUL") << param(QByteArray("<value>a\0</value>", 17));
    QTest::newRow("reference to NUL") << param("<value>&#0;</value>");
    QTest::newRow("reference to a surrogate") << param("<value>&#xD800;</value>");
    QTest::newRow("reference out of range") << param("<value>&#x110000;</value>");
    QTest::newRow("reference, capital X") << param("<value>&#X41;</value>");
    QTest::newRow("]]> in text") << param("<value>a]]>b</value>");
    // Type names match in either case, but an end tag has to repeat its start tag exactly.
    QTest::newRow("mismatched end tag") << param("<value><int>1</INT></value>");
    QTest::newRow("unknown type") << param("<value><nil/></value>");
    QTest::newRow("param without value") << message("<param></param>");
    QTest::newRow("member without value") << member("<name>a</name>");
    QTest::newRow("value before name") << member("<value>1</value><name>a</name>");
    QTest::newRow("text beside type") << param("<value>a<int>1</int></value>");
    QTest::newRow("element in string") << param("<value><string>a<b/></string></value>");
    QTest::newRow("second type element") << param("<value><int>1</int><int>2</int></value>");
    // scannedShapes() takes a root named r, so it is the name that is turned down here, in spite
    // of the capital.
    QTest::newRow("root named string") << QByteArray("<String> <params/></String>");
    QTest::newRow("neither message nor fault") << QByteArray("<r><x/></r>");
    QTest::newRow("trailing text") << param(ok) + "x";
    QTest::newRow("second root") << param(ok) + "<r/>";
    QTest::newRow("truncated") << param(ok).left(60);
    // 70 bytes come before the digits, so the cut leaves 130 of the 300.
    QTest::newRow("truncated in long base64") << param("<value><base64>" + QByteArray(300, 'F') + "</base64></value>").left(200);
    QTest::newRow("too deep") << param(repeated(QueryPrivate::MaxNestingDepth + 1, "<value><array><data>",
                                                "</data></array></value>", "<value/>"));
}

void TestStream::declinedByScanner()
{
    QFETCH(QByteArray, body);
    bool accepted = true;
    const BothPaths::Outcome scanned = BothPaths::scanPath(body, &accepted);
    QVERIFY(!accepted);
    // The scanner has to give up without a word, since the path that takes over writes the
    // warnings itself.
    QCOMPARE(scanned.warnings, QStringList());
    COMPARE_BOTH_PATHS(body);
    QVERIFY(!BothPaths::feedStreams(body, 3));
}

QTEST_GUILESS_MAIN(TestStream)
#include "tst_codec_stream.moc"

// A base64 parameter of 256 KiB or more may be decoded into the body's own memory, but only once
// the whole body has been read and the text found valid: every other case is decoded as
// it always was, from the body as it came.
void TestStream::longBase64_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("takesOver");

    // A multiple of three bytes, so its base64 needs no padding and is 2 MiB long before line
    // breaks.
    QByteArray raw(3 << 19, Qt::Uninitialized); // 1.5 MiB
    // Without i / 251 the pattern would repeat every 256 bytes, and a block put in the wrong place
    // could go unnoticed. The product stays far below the range of an int.
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char((i * 7 + i / 251) & 0xff);
    QByteArray text = raw.toBase64();
    // Breaks the text into lines of 76 digits. The step is 77 because each line feed just put in
    // moves the rest on by one: 76, 153, 230.
    for (int i = 76; i < text.size(); i += 77)
        text.insert(i, '\n');
    const QByteArray value = "<value><base64>" + text + "</base64></value>";
    // One byte less leaves two over after the last group of three, so this text ends in one
    // padding sign; it has no line breaks.
    const QByteArray odd = "<value><base64>" + raw.left(raw.size() - 1).toBase64() + "</base64></value>";

    QTest::newRow("alone") << param(value) << true;
    QTest::newRow("padded") << param(odd) << true;
    QTest::newRow("among others") << message("<param><value><i4>7</i4></value></param>\n<param>" + value
                                             + "</param>\n<param><value>s</value></param>\n") << true;
    QTest::newRow("two long") << message("<param>" + value + "</param><param>" + odd + "</param>") << true;
    // The long value is not the param's own but an item inside an array, so it is decoded the
    // usual way.
    QTest::newRow("in an array") << param("<value><array><data>" + value + "</data></array></value>") << false;
    QTest::newRow("fault") << QByteArray("<?xml version=\"1.0\"?><methodResponse><fault>" + value
                                         + "</fault></methodResponse>") << false;
    // The digits of the text make whole groups of four; one more gives six bits, too few for a
    // byte.
    QTest::newRow("lone digit") << param("<value><base64>" + text + "A</base64></value>") << false;
    // Digits go on after the padding sign, so the text does not count as valid.
    QTest::newRow("after padding") << param("<value><base64>" + raw.left(raw.size() - 1).toBase64() + "AAAA</base64></value>") << false;
    QTest::newRow("carriage returns") << param("<value><base64>" + QByteArray(text).replace('\n', "\r\n") + "</base64></value>") << false;
    // raw starts with a zero byte, so the first digit is A and the reference stands for the same
    // character: only the spelling in the body changes.
    QTest::newRow("reference") << param("<value><base64>&#65;" + text.mid(1) + "</base64></value>") << false;
    // 2 MiB of blanks hold no digit at all, yet this counts as valid text.
    QTest::newRow("blank") << param("<value><base64>" + QByteArray(2 << 20, ' ') + "</base64></value>") << true;
    // The base64 itself is complete and valid here; the fault comes after it, so a decoder that
    // had already written over the body could not go back to it.
    QTest::newRow("broken after") << QByteArray(param(value)).replace("</param>", "</parma>") << false;
    QTest::newRow("unclosed") << QByteArray(param(value)).replace("</base64>", "") << false;
    QTest::newRow("trailing text") << QByteArray(param(value) + "x") << false;
}

void TestStream::longBase64()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, takesOver);
    bool tookOver = false;
    const BothPaths::Outcome owned = BothPaths::ownedPath(body, &tookOver);
    QCOMPARE(tookOver, takesOver);
    BothPaths::Outcome tree = BothPaths::treePath(body);
    tree.wellFormed = false; // the owned path does not tell
    QCOMPARE(BothPaths::difference(tree, owned), QString());

    // As a call collects it: pieces as libcurl hands them on, the size announced, so
    // that a long value gets its room at once. Whatever the end, the outcome is the same.
    Tolvex::ResponseFeed feed;
    feed.setExpectedSize(body.size());
    // Pieces of 16384 bytes cut the long text many times; mid() gives a shorter one at the end
    // when the size does not divide evenly.
    for (int at = 0; at < body.size(); at += 16384)
        feed.feed(body.mid(at, 16384));
    BothPaths::Outcome fed;
    // Stays alive over both branches, so the warnings of whichever runs are taken below.
    BothPaths::Capture capture;
    Tolvex::StreamResult streamed;
    // finish() tells whether the feed could decode the body as it came in; if not, the body is
    // taken back and decoded whole.
    if (feed.finish(&streamed)) {
        BothPaths::take(streamed, &fed);
    } else {
        QByteArray whole = feed.takeBody();
        // Checked first, because the decoder gets a pointer to this array and may write over it.
        QCOMPARE(whole, body);
        BothPaths::take(QueryPrivate::decodeOwnedResponse(&whole), &fed);
    }
    fed.warnings = BothPaths::Capture::take();
    fed.wellFormed = false;
    QCOMPARE(BothPaths::difference(tree, fed), QString());
}
