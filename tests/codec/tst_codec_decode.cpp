// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Decoding: the response document, demarshal, classification and the parse operations.
#include "bothpaths.h"
#include "codectest.h"

#include "query_p.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#  include <QtCore/QStringEncoder>
#else
#  include <QtCore/QTextCodec>
#endif
#include <QtTest/QtTest>

using Tolvex::QueryPrivate;
using Tolvex::Result;

namespace {

const char unknownType[] = "Cannot demarshal unknown type";

// Builds the expected warning for a type name, with the empty name standing for a node that is not
// an element. The name is read as Latin-1, so a UTF-8 name has to be put together by the caller.
QString unknown(const char *quotedName)
{
    return QLatin1String(unknownType) + QLatin1String(" \"") + QLatin1String(quotedName) + QLatin1Char('"');
}

// Lets QDebug do the quoting and escaping, then trims the blank it leaves at the end. For "int"
// and "12abc" the result ends in: of type "int" "12abc".
QString malformed(const QString &type, const QString &text)
{
    QString quoted;
    QDebug(&quoted) << type << text;
    return QStringLiteral("Cannot demarshal malformed value of type ") + quoted.trimmed();
}

// A failed parse is only reported; the document is returned either way, so callers that depend on
// it check for a document element. The report uses the default category, which WarningCapture
// passes on instead of recording.
QDomDocument parse(const QByteArray &body)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!QueryPrivate::setResponseContent(&document, body, &error, &line, &column))
        qWarning("parse failed: %s at %d:%d", qPrintable(error), line, column);
    return document;
}

// Wraps ready-made param elements in a response. The line breaks between the tags are deliberate
// layout, so most bodies built here also exercise the dropping of whitespace that is not content.
QByteArray message(const QByteArray &params)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n" + params + "</params>\n</methodResponse>\n";
}

// Node kinds, names and contents of a tree, one line per node.
QString dump(const QDomNode &root)
{
    QString out;
    // An explicit stack replaces recursion. Each entry carries its depth, which becomes the
    // indentation of its line, so two trees with the same nodes but different nesting give
    // different dumps.
    QList<QPair<QDomNode, int>> stack{{root, 0}};
    while (!stack.isEmpty()) {
        const auto top = stack.takeLast();
        const QDomNode node = top.first;
        out += QString(top.second, QLatin1Char(' ')) + QString::number(node.nodeType()) + QLatin1Char(' ')
               + node.nodeName() + QLatin1Char('=') + node.nodeValue();
        const QDomNamedNodeMap attributes = node.attributes();
        for (int i = 0; i < attributes.size(); ++i)
            out += QLatin1Char(' ') + attributes.item(i).nodeName() + QLatin1Char(':') + attributes.item(i).nodeValue();
        out += QLatin1Char('\n');
        // Children are pushed from last to first, because the stack hands back the newest entry
        // first. The dump therefore lists them in document order.
        for (QDomNode child = node.lastChild(); !child.isNull(); child = child.previousSibling())
            stack.append({child, top.second + 1});
    }
    return out;
}

// Repeats the opening text, puts the core in the middle and repeats the closing text, so the core
// ends up inside exactly that many levels. With zero levels only the core is left.
QByteArray nested(int levels, const QByteArray &open, const QByteArray &close, const QByteArray &core)
{
    QByteArray text;
    // Some callers ask for 100000 levels. With the array tags that is 20 + 23 bytes a level, about
    // 4.3 million bytes, so the space is taken once up front.
    text.reserve(levels * (open.size() + close.size()) + core.size());
    for (int i = 0; i < levels; ++i)
        text += open;
    text += core;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data", and once where
// there is no such slot. A new test with a table has to be declared here as such a pair.
class TestDecode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rejectedBodies_data();
    void rejectedBodies();
    void sameTreeAsDomParser_data();
    void sameTreeAsDomParser();
    void keptWhitespace();
    void demarshal_data();
    void demarshal();
    void malformedScalars_data();
    void malformedScalars();
    void lenientScalars_data();
    void lenientScalars();
    void base64InsertedAtEveryPlace_data();
    void base64InsertedAtEveryPlace();
    void demarshalNullElement();
    void compactUtcDateTime();
    void classify_data();
    void classify();
    void parseMessage_data();
    void parseMessage();
    void parseFault_data();
    void parseFault();
    void emptyDocument();
    void defaultResult();
    void roundTrip();
    void deepNesting_data();
    void deepNesting();
    void deepElementsAreNotBuilt();
    void attributeBound_data();
    void attributeBound();
};

// An empty error text means that the wording is left to the XML reader and only has to be
// non-empty. The line is compared exactly in each row.
void TestDecode::rejectedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("line");

    const QString any;
    const QString dtd = QStringLiteral("document type declarations are not accepted");
    QTest::newRow("empty") << QByteArray() << any << 1;
    QTest::newRow("whitespace") << QByteArray(" \r\n\t") << any << 2;
    QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>") << any << 1;
    QTest::newRow("comment only") << QByteArray("<!-- nothing -->\n") << any << 2;
    QTest::newRow("unclosed") << QByteArray("<methodResponse><params>") << any << 1;
    QTest::newRow("mismatched") << QByteArray("<a>\n<b></a>") << any << 2;
    QTest::newRow("undeclared entity") << QByteArray("<a>&foo;</a>") << any << 1;
    QTest::newRow("two roots") << QByteArray("<a/><b/>") << any << 1;
    QTest::newRow("text outside") << QByteArray("<a/>junk") << any << 1;
    // The bytes 0xff and 0xfe cannot occur in UTF-8, and no other encoding is declared.
    QTest::newRow("bad utf-8") << QByteArray("<a>\xff\xfe\xfd</a>") << any << 1;
    QTest::newRow("dtd") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse>\n<methodResponse/>") << dtd
                         << 2;
    QTest::newRow("entity expansion")
        << QByteArray("<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n<r>&c;</r>")
        << dtd << 5;
}

void TestDecode::rejectedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(int, line);

    // Starts with a filled document, so that the checks below show a failed parse emptying it and
    // not merely leaving it alone.
    QDomDocument document = parse("<stale/>");
    QString message;
    // Neither position can be -1 after a real report, so an output that was left unwritten shows
    // up below.
    int errorLine = -1;
    int errorColumn = -1;
    QVERIFY(!QueryPrivate::setResponseContent(&document, body, &message, &errorLine, &errorColumn));
    QVERIFY(!message.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(message, error);
    QCOMPARE(errorLine, line);
    QVERIFY(errorColumn >= 0);
    QVERIFY(document.documentElement().isNull());
    QVERIFY(!document.hasChildNodes());
    // The optional outputs may be left out.
    QVERIFY(!QueryPrivate::setResponseContent(nullptr, body));
    COMPARE_BOTH_PATHS(body);
}

// Apart from whitespace that is content, the tree is the one Qt's DOM parser builds.
void TestDecode::sameTreeAsDomParser_data()
{
    // The rows avoid whitespace-only text that is content, since there the two trees differ on
    // purpose; keptWhitespace() covers that.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("indented message")
        << message("  <param>\n    <value>\n      <struct>\n        <member>\n          <name>a</name>\n"
                   "          <value><int>1</int></value>\n        </member>\n      </struct>\n    </value>\n"
                   "  </param>\n");
    QTest::newRow("comments and pi") << QByteArray("<!-- c --><?pi data?><r>\n<!-- in -->\n<?x y?>\n<a/></r><!-- end -->");
    // Without namespace processing a prefix stays part of the name, so x:r and xmlns:x have to
    // appear in the tree just as they are written.
    QTest::newRow("attributes and prefixes")
        << QByteArray("<x:r xmlns:x=\"urn:x\" a=\"1\" b='&lt;2&gt;'><x:int y:z=\"q\">3</x:int></x:r>");
    // Text, a CDATA section and character references follow one another directly: a&b, then <c>,
    // then AB. A CDATA section holding a single blank comes last, and the tree must have it as
    // Qt's parser does.
    QTest::newRow("cdata and entities") << QByteArray("<r><s>a&amp;b<![CDATA[<c>]]>&#65;&#x42;</s><![CDATA[ ]]></r>");
    QTest::newRow("mixed content") << QByteArray("<r>text <b>bold</b> tail</r>");
    // The byte 0xe9 is a character only in the declared encoding; read as UTF-8 it would be an
    // error.
    QTest::newRow("latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9</r>");
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbf<r>\xc3\xa9</r>");
}

void TestDecode::sameTreeAsDomParser()
{
    QFETCH(QByteArray, body);
    QDomDocument expected;
    // The second argument turns namespace processing off.
    QVERIFY(expected.setContent(body, false));
    const QDomDocument actual = parse(body);
    // The dumps start at the document element, so the XML declaration and the comments or
    // instructions outside the root take no part in the comparison.
    QCOMPARE(dump(actual.documentElement()), dump(expected.documentElement()));
    COMPARE_BOTH_PATHS(body);
}

// Whitespace-only text that is a value's content survives; layout whitespace does not.
void TestDecode::keptWhitespace()
{
    // Five parameters: two string elements holding only blanks, an untyped value holding only
    // blanks, an int surrounded by layout, and an array that mixes both kinds. The same characters
    // count as content or as layout depending on where they stand.
    const QByteArray body = message("<param>\n<value><string>   </string></value>\n</param>\n"
                                                "<param>\n<value><string>\r\n\t</string></value>\n</param>\n"
                                                "<param>\n<value>  </value>\n</param>\n"
                                                "<param>\n<value>\n  <int>7</int>\n</value>\n</param>\n"
                                                "<param><value><array>\n<data>\n<value> </value>\n"
                                                "<value>\n<string> x </string>\n</value>\n</data>\n</array></value>"
                                                "</param>\n");
    const QDomDocument document = parse(body);
    QVERIFY(QueryPrivate::isMessageResponse(document));
    WarningCapture capture;
    const QList<QVariant> data = QueryPrivate::parseMessageResponse(document).data();
    // Layout taken for content would show up here, since text in front of a type element gives an
    // unknown-type warning.
    QCOMPARE(WarningCapture::texts(), QStringList());
    QCOMPARE(data.size(), 5);
    COMPARE_VARIANT(data.at(0), QStringLiteral("   "));
    COMPARE_VARIANT(data.at(1), QStringLiteral("\n\t")); // XML reads CR LF as LF
    COMPARE_VARIANT(data.at(2), QStringLiteral("  "));
    // The line breaks around the int element are layout. Had they been kept, the value's first
    // child would be text and the result invalid.
    COMPARE_VARIANT(data.at(3), 7);
    // The blanks around x belong to text that is not whitespace-only, so they are kept as well.
    COMPARE_VARIANT(data.at(4), QVariant(QVariantList{QStringLiteral(" "), QStringLiteral(" x ")}));
    COMPARE_BOTH_PATHS(body);
}

// The three columns are also those of malformedScalars_data() and lenientScalars_data(), because
// demarshal() does the checking for all three tables. The warnings are the complete list expected,
// so an empty list means that none may appear.
void TestDecode::demarshal_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    const QVariant invalid;
    QTest::newRow("int") << QByteArray("<value><int>42</int></value>") << QVariant(42) << none;
    QTest::newRow("i4") << QByteArray("<value><i4>42</i4></value>") << QVariant(42) << none;
    // Type names are matched without regard to case.
    QTest::newRow("INT") << QByteArray("<value><INT>42</INT></value>") << QVariant(42) << none;
    QTest::newRow("Int negative") << QByteArray("<value><Int>-7</Int></value>") << QVariant(-7) << none;

    QTest::newRow("double") << QByteArray("<value><double>2.5</double></value>") << QVariant(2.5) << none;

    for (const char *text : {"1", "true", "True", "TRUE"})
        QTest::addRow("boolean %s", text) << "<value><boolean>" + QByteArray(text) + "</boolean></value>"
                                          << QVariant(true) << none;
    for (const char *text : {"0", "false", "FALSE"})
        QTest::addRow("boolean %s", text) << "<value><boolean>" + QByteArray(text) + "</boolean></value>"
                                          << QVariant(false) << none;

    // A null and an empty QString compare equal, so this row requires a valid variant of string
    // type but does not tell the two apart.
    QTest::newRow("empty string") << QByteArray("<value><string/></value>") << QVariant(QString()) << none;
    QTest::newRow("string with cdata") << QByteArray("<value><string>a&lt;<![CDATA[<b>]]>c</string></value>")
                                       << QVariant(QStringLiteral("a<<b>c")) << none;
    QTest::newRow("blank string") << QByteArray("<value><string> \t </string></value>")
                                  << QVariant(QStringLiteral(" \t ")) << none;
    QTest::newRow("STRING") << QByteArray("<value><STRING>x</STRING></value>") << QVariant(QStringLiteral("x"))
                            << none;

    QTest::newRow("empty base64") << QByteArray("<value><base64></base64></value>") << QVariant(QByteArray()) << none;
    // The expected bytes contain a zero, so their length of 7 is passed explicitly; otherwise the
    // array would end after "hello".
    QTest::newRow("base64 with line breaks") << QByteArray("<value><base64>aGVs\nbG8A\n/w==</base64></value>")
                                             << QVariant(QByteArray("hello\0\xff", 7)) << none;

    const QDate date(1998, 7, 17);
    const QTime time(14, 8, 55);
    // With no zone in the text the result is local time; a trailing Z, as in the next row, makes
    // it UTC. COMPARE_VARIANT checks the time spec, so the two cannot be mixed up even on a
    // machine whose local zone is UTC.
    QTest::newRow("compact") << QByteArray("<value><dateTime.iso8601>19980717T14:08:55</dateTime.iso8601></value>")
                             << QVariant(QDateTime(date, time, Qt::LocalTime)) << none;
    QTest::newRow("compact utc") << QByteArray("<value><datetime>19980717T14:08:55Z</datetime></value>")
                                 << QVariant(QDateTime(date, time, Qt::UTC)) << none;
    QTest::newRow("iso utc") << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601></value>")
                             << QVariant(QDateTime(date, time, Qt::UTC)) << none;
    QTest::newRow("iso local") << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55</dateTime.iso8601></value>")
                               << QVariant(QDateTime(date, time, Qt::LocalTime)) << none;
    // The offset of two hours is kept as 7200 seconds and not converted to UTC or local time.
    QTest::newRow("iso offset")
        << QByteArray("<value><dateTime.iso8601>1998-07-17T14:08:55+02:00</dateTime.iso8601></value>")
        << QVariant(QDateTime(date, time, Qt::OffsetFromUTC, 7200)) << none;
    // This text is as long as the compact form 19980717T14:08:55, 17 characters, so length alone
    // cannot decide which form is being read.
    QTest::newRow("iso 17 characters") << QByteArray("<value><datetime>1998-07-17T14:08Z</datetime></value>")
                                       << QVariant(QDateTime(date, QTime(14, 8), Qt::UTC)) << none;

    QTest::newRow("array") << QByteArray("<value><array><data><value><int>1</int></value>"
                                         "<value><string>a</string></value></data></array></value>")
                           << QVariant(QVariantList{1, QStringLiteral("a")}) << none;
    QTest::newRow("empty array") << QByteArray("<value><array/></value>") << QVariant(QVariantList()) << none;
    QTest::newRow("empty data") << QByteArray("<value><array><data/></array></value>") << QVariant(QVariantList())
                                << none;
    // A comment in front of data leaves the list empty, without a warning, although a value
    // follows.
    QTest::newRow("comment before data")
        << QByteArray("<value><array><!-- c --><data><value><int>1</int></value></data></array></value>")
        << QVariant(QVariantList()) << none;
    // A comment between values takes a place in the list: it becomes an invalid variant with a
    // warning for an empty type name, so two values give three entries.
    QTest::newRow("comment between values")
        << QByteArray("<value><array><data><value><int>1</int></value><!-- c --><value><int>2</int></value>"
                      "</data></array></value>")
        << QVariant(QVariantList{1, invalid, 2}) << QStringList{unknown("")};

    QTest::newRow("struct") << QByteArray("<value><struct><member><name>a</name><value><int>1</int></value></member>"
                                          "<member><name>b</name><value><string>x</string></value></member>"
                                          "</struct></value>")
                            << QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}})
                            << none;
    QTest::newRow("empty struct") << QByteArray("<value><struct/></value>") << QVariant(QVariantMap()) << none;
    // With a repeated name the later member replaces the earlier one, without a warning.
    QTest::newRow("repeated member")
        << QByteArray("<value><struct><member><name>a</name><value><int>1</int></value></member>"
                      "<member><name>a</name><value><int>2</int></value></member></struct></value>")
        << QVariant(QVariantMap{{QStringLiteral("a"), 2}}) << none;
    // A member without a name is kept under the empty key.
    QTest::newRow("member without name")
        << QByteArray("<value><struct><member><value><int>1</int></value></member></struct></value>")
        << QVariant(QVariantMap{{QString(), 1}}) << none;
    // The name is kept even if there is no value: the key maps to the invalid variant, and the
    // missing element gives the warning for an empty type name.
    QTest::newRow("member without value")
        << QByteArray("<value><struct><member><name>a</name></member></struct></value>")
        << QVariant(QVariantMap{{QStringLiteral("a"), invalid}}) << QStringList{unknown("")};
    // Unlike type names, the name element is matched exactly. Name is passed over, and the member
    // lands under the empty key.
    QTest::newRow("Name is not name")
        << QByteArray("<value><struct><member><Name>a</Name><value><int>1</int></value></member></struct></value>")
        << QVariant(QVariantMap{{QString(), 1}}) << none;
    // The first name element in document order counts, even one inside the member's own value.
    // Here the inner struct comes first, so its name becomes the key and "outer" is not used.
    QTest::newRow("value before name")
        << QByteArray("<value><struct><member><value><struct><member><name>inner</name><value><int>1</int></value>"
                      "</member></struct></value><name>outer</name></member></struct></value>")
        << QVariant(QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("inner"), 1}}}}) << none;
    // The name and the value need not be direct children of the member; they are found further
    // down too.
    QTest::newRow("name and value nested deeper")
        << QByteArray("<value><struct><member><x><y/><name>a&amp;b</name></x><z><value><int>3</int></value></z>"
                      "</member></struct></value>")
        << QVariant(QVariantMap{{QStringLiteral("a&b"), 3}}) << none;
    // A comment among the members is treated as a member with neither name nor value, which adds
    // an invalid entry under the empty key and one warning.
    QTest::newRow("comment as member")
        << QByteArray("<value><struct><!-- c --><member><name>a</name><value><int>1</int></value></member>"
                      "</struct></value>")
        << QVariant(QVariantMap{{QString(), invalid}, {QStringLiteral("a"), 1}}) << QStringList{unknown("")};

    // The prefix is part of the type name, so x:int is not int and the warning shows it in full.
    QTest::newRow("prefixed type") << QByteArray("<value><x:int xmlns:x=\"urn:x\">1</x:int></value>") << invalid
                                   << QStringList{unknown("x:int")};
    QTest::newRow("nil") << QByteArray("<value><nil/></value>") << invalid << QStringList{unknown("nil")};
    // The warning shows the type name in lower case, whatever the document wrote.
    QTest::newRow("NIL") << QByteArray("<value><NIL/></value>") << invalid << QStringList{unknown("nil")};
    QTest::newRow("i8") << QByteArray("<value><i8>5</i8></value>") << invalid << QStringList{unknown("i8")};
    // Built by hand, since unknown() would read the two UTF-8 bytes as two Latin-1 characters.
    QTest::newRow("non-ascii type name") << QByteArray("<value><a\xc3\xa9/></value>") << invalid
                                        << QStringList{QLatin1String(unknownType) + QString::fromUtf8(" \"a\xc3\xa9\"")};

    // A value without a type element is a string.
    QTest::newRow("untyped") << QByteArray("<value>abc</value>") << QVariant(QStringLiteral("abc")) << none;
    QTest::newRow("untyped empty") << QByteArray("<value/>") << QVariant(QString()) << none;
    QTest::newRow("untyped blank") << QByteArray("<value>  </value>") << QVariant(QStringLiteral("  ")) << none;
    QTest::newRow("untyped entities") << QByteArray("<value>a&amp;<![CDATA[<b>]]></value>")
                                      << QVariant(QStringLiteral("a&<b>")) << none;
    // The comment splits the text into two nodes, which are joined again without a gap.
    QTest::newRow("untyped with comment") << QByteArray("<value>a<!-- c -->b</value>") << QVariant(QStringLiteral("ab"))
                                          << none;
    QTest::newRow("layout around type") << QByteArray("<value>\n  <int>5</int>\n</value>") << QVariant(5) << none;
    // The value's first child decides. A comment there is neither a type element nor text, so the
    // int after it is not looked at.
    QTest::newRow("comment before type") << QByteArray("<value><!-- c --><int>5</int></value>") << invalid
                                         << QStringList{unknown("")};
    // Text followed by an element is not an untyped string: mixed content is invalid as a whole.
    QTest::newRow("text before type") << QByteArray("<value>x<int>5</int></value>") << invalid
                                      << QStringList{unknown("")};
}

// A scalar whose text is not a value of its type is the invalid variant and a warning
// naming the type and the text, never a value standing in for it.
void TestDecode::malformedScalars_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("warnings");

    // Builds the element and the expected warning from the same type and text, so a row lists only
    // its input. The warning has the type in lower case and the text as given, which holds only
    // for texts without blanks around them.
    const auto row = [](const char *name, const char *type, const QByteArray &text) {
        QTest::newRow(name) << "<value><" + QByteArray(type) + ">" + text + "</" + QByteArray(type) + "></value>"
                            << QVariant()
                            << QStringList{malformed(QString::fromLatin1(type).toLower(), QString::fromUtf8(text))};
    };
    // Integers: out of range, junk, other bases and notations.
    row("int too large", "int", "99999999999");
    // One past each end of the 32-bit range; lenientScalars_data() has the ends themselves as
    // values. Together they fix the limit to the exact number.
    row("int just past the largest", "int", "2147483648");
    row("int just past the smallest", "i4", "-2147483649");
    row("int with junk", "int", "12abc");
    row("i4 in hex", "i4", "0x10");
    row("int fraction", "int", "4.5");
    row("int exponent", "int", "1e3");
    row("int two signs", "int", "--1");
    row("int sign alone", "int", "-");
    row("int inner space", "int", "1 2");
    row("int other digits", "int", "\xd9\xa3"); // ARABIC-INDIC DIGIT THREE
    // Doubles.
    row("double junk", "double", "abc");
    row("double comma", "double", "2,5");
    // Beyond the range of a double. The result has to be malformed and not infinity.
    row("double overflow", "double", "1e999");
    row("double two points", "double", "1.2.3");
    // Booleans: only 0, 1, true and false.
    row("boolean 2", "boolean", "2");
    row("boolean yes", "boolean", "yes");
    row("boolean -1", "boolean", "-1");
    // The text has to match as a whole; a valid beginning is not enough.
    row("boolean true1", "boolean", "true1");
    // Base64: characters outside the alphabet, data after the padding, a lone character.
    row("base64 @", "base64", "@@@@");
    // The characters - and _ belong to the URL-safe variant of base64, which is not accepted here.
    row("base64 URL alphabet", "base64", "a-_b");
    // YQ== is complete in itself, so padding ends the data and a second group after it is an
    // error, even though each group alone would decode.
    row("base64 data after padding", "base64", "YQ==YQ==");
    // Four characters make a full group. The fifth stands for only six bits, too few for a byte.
    // Two or three left-over characters are accepted, as the row without padding in
    // lenientScalars_data() shows.
    row("base64 lone character", "base64", "YWJjZ");
    row("base64 non-Latin-1", "base64", "YW\xe2\x82\xac");
    // Date-times that do not parse.
    row("date-time junk", "dateTime.iso8601", "garbage");
    // Only a capital Z marks UTC. The upper-case type name comes back in lower case in the
    // warning.
    row("date-time lower-case z", "DATETIME", "19980717T14:08:55z");
    // Right in shape but wrong in value: month 13 here, hour 25 in the next row.
    row("date-time bad month", "dateTime.iso8601", "19981317T14:08:55");
    row("date-time bad ISO", "datetime", "1998-07-17T25:08:55");
    // Empty numeric, boolean and date-time elements are no value either: nothing is
    // made up for them (an empty string and empty base64 are values).
    row("empty int", "int", "");
    // Written without the helper because the input and the text in the warning differ: two blanks
    // go in, and the warning shows an empty text.
    QTest::newRow("blank i4") << QByteArray("<value><i4>  </i4></value>") << QVariant()
                              << QStringList{malformed(QStringLiteral("i4"), QString())}; // blank text is layout
    row("empty double", "double", "");
    row("empty boolean", "boolean", "");
    row("empty date-time", "dateTime.iso8601", "");

    // The text is shown cut to 64 characters.
    const QByteArray longJunk = QByteArray(100, 'x');
    // The 100 characters are shown as the first 64 followed by three dots, which keeps a long body
    // out of the log.
    QTest::newRow("long text cut") << "<value><int>" + longJunk + "</int></value>" << QVariant()
                                   << QStringList{malformed(QStringLiteral("int"), QString(64, QLatin1Char('x')) + QStringLiteral("..."))};
    // As base64 the stream decoder sees its text in pieces and around elements.
    QTest::newRow("base64 around an element")
        << QByteArray("<value><base64>QQ <x>@</x> \n <y/>QQ==</base64></value>") << QVariant()
        << QStringList{malformed(QStringLiteral("base64"), QStringLiteral("QQ @QQ=="))};
    // The one bad character comes after 2000 good ones, far behind the part that is shown. The
    // start of the text must still be at hand when the error is found.
    QTest::newRow("base64 long, cut")
        << "<value><base64>" + QByteArray(2000, 'Q') + "!</base64></value>" << QVariant()
        << QStringList{malformed(QStringLiteral("base64"), QString(64, QLatin1Char('Q')) + QStringLiteral("..."))};
}

// The forms real servers write stay values.
void TestDecode::lenientScalars_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // Blanks around a number are ignored; malformedScalars_data() has the row where a blank inside
    // one is an error.
    QTest::newRow("int spaced") << QByteArray("<value><int> 42 </int></value>") << QVariant(42) << none;
    QTest::newRow("int on its own line") << QByteArray("<value><int>\n\t-7\r\n</int></value>") << QVariant(-7) << none;
    QTest::newRow("int plus sign") << QByteArray("<value><i4>+12</i4></value>") << QVariant(12) << none;
    QTest::newRow("int leading zeros") << QByteArray("<value><int>0012</int></value>") << QVariant(12) << none;
    // Written as a subtraction because 2147483648 does not fit an int: negating that literal would
    // give a wider type, and the variant's type would no longer match.
    QTest::newRow("int smallest") << QByteArray("<value><int>-2147483648</int></value>") << QVariant(-2147483647 - 1)
                                  << none;
    QTest::newRow("int largest") << QByteArray("<value><i4>2147483647</i4></value>") << QVariant(2147483647) << none;
    QTest::newRow("double spaced") << QByteArray("<value><double> 2.5 </double></value>") << QVariant(2.5) << none;
    QTest::newRow("double exponent") << QByteArray("<value><double>-1.5e+300</double></value>") << QVariant(-1.5e300)
                                     << none;
    // A double element gives a double even if the text looks like an integer. COMPARE_VARIANT
    // would reject an int 7.
    QTest::newRow("double integral") << QByteArray("<value><double>7</double></value>") << QVariant(7.0) << none;
    // The smallest positive double. A conversion that treats such results as underflow would turn
    // it down or return zero.
    QTest::newRow("double smallest denormal") << QByteArray("<value><double>5e-324</double></value>")
                                              << QVariant(5e-324) << none;
    QTest::newRow("boolean spaced") << QByteArray("<value><boolean> 1 </boolean></value>") << QVariant(true) << none;
    QTest::newRow("boolean False") << QByteArray("<value><boolean>False</boolean></value>") << QVariant(false) << none;
    QTest::newRow("base64 over lines") << QByteArray("<value><base64>\naGVs\r\nbG8=\n</base64></value>")
                                       << QVariant(QByteArray("hello")) << none;
    QTest::newRow("base64 spaced") << QByteArray("<value><base64>aG Vs bG 8=</base64></value>")
                                   << QVariant(QByteArray("hello")) << none;
    // Seven characters, a full group and three more. The missing = is not required.
    QTest::newRow("base64 without padding") << QByteArray("<value><base64>aGVsbG8</base64></value>")
                                            << QVariant(QByteArray("hello")) << none;
    // Blanks are skipped between the padding characters too, not only among the data.
    QTest::newRow("base64 padding spaced") << QByteArray("<value><base64>YQ= =\n</base64></value>")
                                           << QVariant(QByteArray("a")) << none;
    // A carriage return written as a reference is not turned into a line feed by the XML reader,
    // so the decoder has to skip this character itself.
    QTest::newRow("base64 character reference CR") << QByteArray("<value><base64>YQ&#13;==</base64></value>")
                                                   << QVariant(QByteArray("a")) << none;
    QTest::newRow("date-time compact, spaced")
        << QByteArray("<value><dateTime.iso8601>\n  19980717T14:08:55\n</dateTime.iso8601></value>")
        << QVariant(QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55), Qt::LocalTime)) << none;
    QTest::newRow("empty string element") << QByteArray("<value><string/></value>") << QVariant(QString()) << none;
    QTest::newRow("empty string pair") << QByteArray("<value><string></string></value>") << QVariant(QString())
                                       << none;
    QTest::newRow("empty base64") << QByteArray("<value><base64/></value>") << QVariant(QByteArray()) << none;
}

// Runs the shared checks on its own table: QFETCH inside demarshal() reads the row of the test
// function that is running.
void TestDecode::malformedScalars()
{
    demarshal();
}

void TestDecode::lenientScalars()
{
    demarshal();
}

// Decodes the value once on its own with exact expectations, then places it in the surroundings a
// response can give it and compares the decoders there. Also called by malformedScalars() and
// lenientScalars().
void TestDecode::demarshal()
{
    QFETCH(QByteArray, value);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, warnings);

    const QDomDocument document = parse(value);
    // parse() hands back a document even after a failure, so a broken row is caught here and not
    // mistaken for an invalid value.
    QVERIFY(!document.documentElement().isNull());
    {
        // The block ends the capture before the bodies below are decoded, so their messages do not
        // pile up in the list.
        WarningCapture capture;
        COMPARE_VARIANT(QueryPrivate::demarshal(document.documentElement()), expected);
        QCOMPARE(WarningCapture::texts(), warnings);
    }

    // The same value as a parameter, as a fault's value, in an array, as a member,
    // and at the nesting bound and past it.
    const QByteArray deep = nested(QueryPrivate::MaxNestingDepth, "<value><array><data>", "</data></array></value>",
                                   value);
    // The array holds the value twice, so whatever decoding the first one leaves behind would
    // affect the second.
    for (const QByteArray &body :
         {message("<param>" + value + "</param>"), message("<param>\n" + value + "\n</param>\n"),
          "<methodResponse><fault>" + value + "</fault></methodResponse>",
          message("<param><value><array><data>" + value + value + "</data></array></value></param>"),
          message("<param><value><struct><member><name>m</name>" + value + "</member></struct></value></param>"),
          message("<param>" + deep + "</param>"),
          message("<param><value><array><data>" + deep + "</data></array></value></param>")})
        COMPARE_BOTH_PATHS(body);
}

// Base64 is decoded several characters at a time: whatever is put in at any place of a
// text of any length up to a few groups must count as it does anywhere else. Blanks, and
// references to them, leave the bytes as they are; anything else makes the value malformed.
void TestDecode::base64InsertedAtEveryPlace_data()
{
    QTest::addColumn<QByteArray>("inserted");
    QTest::addColumn<bool>("valid");

    QTest::newRow("nothing") << QByteArray() << true;
    QTest::newRow("space") << QByteArray(" ") << true;
    QTest::newRow("line end") << QByteArray("\r\n") << true;
    // The XML reader resolves the reference, so the decoder sees a blank that was not one in the
    // body's bytes.
    QTest::newRow("reference to a space") << QByteArray("&#32;") << true;
    QTest::newRow("outside the alphabet") << QByteArray("@") << false;
    // Two bytes in the body but a single character in the text.
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xa9") << false;
}

void TestDecode::base64InsertedAtEveryPlace()
{
    QFETCH(QByteArray, inserted);
    QFETCH(bool, valid);

    // Sizes 0 to 24 give up to 32 base64 characters, eight groups of four, and cover each possible
    // tail: a full group, two left-over characters (1 byte) and three (2 bytes).
    for (int size = 0; size <= 24; ++size) {
        QByteArray raw;
        // The bytes differ with both position and size and reach the upper half of the range: for
        // size 4 the last one is 3 * 37 + 4 * 11 = 155.
        for (int i = 0; i < size; ++i)
            raw += char(i * 37 + size * 11);
        // Padding is left out, so each place for the insertion lies next to data characters and
        // not between signs of equality.
        const QByteArray text = raw.toBase64(QByteArray::OmitTrailingEquals);
        // Runs up to and including the end of the text, so insertion after the last character is
        // covered. For size 0 there is a single place, in an otherwise empty element.
        for (int at = 0; at <= text.size(); ++at) {
            QByteArray changed = text;
            changed.insert(at, inserted);
            const QByteArray body = message("<param><value><base64>" + changed + "</base64></value></param>\n");
            // The malformed rows warn on each pass; capturing keeps these expected messages out of
            // the test's output.
            WarningCapture capture;
            const Result result = QueryPrivate::decodeResponse(body);
            // A malformed value does not fail the response. It shows only in the value itself,
            // which is invalid in its place in the list.
            QVERIFY2(result.success(), body.constData());
            QCOMPARE(result.data().size(), 1);
            if (valid)
                COMPARE_VARIANT(result.data().at(0), QVariant(raw));
            else
                QVERIFY2(!result.data().at(0).isValid(), body.constData());
            COMPARE_BOTH_PATHS(body);
        }
    }
}

void TestDecode::demarshalNullElement()
{
    WarningCapture capture;
    // An element that does not exist is handled like a node without a type name: an invalid result
    // and one warning.
    COMPARE_VARIANT(QueryPrivate::demarshal(QDomElement()), QVariant());
    QCOMPARE(WarningCapture::texts(), QStringList{unknown("")});
}

// The trailing Z means UTC whatever the local zone is.
void TestDecode::compactUtcDateTime()
{
    const QDomDocument document = parse("<value><dateTime.iso8601>19980717T14:08:55Z</dateTime.iso8601></value>");
    const QDateTime decoded = QueryPrivate::demarshal(document.documentElement()).toDateTime();
    // The seconds alone would also match a local time on a machine set to UTC, so the time spec is
    // checked separately.
    QCOMPARE(decoded.timeSpec(), Qt::UTC);
    // 10424 days since the start of 1970 are 900633600 seconds, and 14:08:55 adds 50935.
    QCOMPARE(decoded.toSecsSinceEpoch(), qint64(900684535));
}

// The root's first child alone decides, once layout is dropped. Its name is matched without regard
// to case, and the root's own name does not matter.
void TestDecode::classify_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isMessage");
    QTest::addColumn<bool>("isFault");

    QTest::newRow("params") << QByteArray("<methodResponse><params/></methodResponse>") << true << false;
    QTest::newRow("PARAMS, any root") << QByteArray("<r><PARAMS/></r>") << true << false;
    // The line break before the element is layout; if it were kept, text would be the first child.
    QTest::newRow("Params indented") << QByteArray("<r>\n  <Params/>\n</r>") << true << false;
    QTest::newRow("fault") << QByteArray("<methodResponse><fault/></methodResponse>") << false << true;
    QTest::newRow("Fault") << QByteArray("<methodResponse>\n<Fault/>\n</methodResponse>") << false << true;
    // Comments are not layout. In first place one makes the response neither kind, although a
    // matching element follows.
    QTest::newRow("comment first") << QByteArray("<r><!-- c --><params/></r>") << false << false;
    QTest::newRow("comment before fault") << QByteArray("<r><!-- c --><fault/></r>") << false << false;
    QTest::newRow("text first") << QByteArray("<r>x<params/></r>") << false << false;
    // Later siblings are not searched for a match.
    QTest::newRow("other element") << QByteArray("<r><methodName/><params/></r>") << false << false;
    QTest::newRow("no children") << QByteArray("<methodResponse/>") << false << false;
    QTest::newRow("prefixed") << QByteArray("<r xmlns:x=\"urn:x\"><x:params/></r>") << false << false;
}

void TestDecode::classify()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isMessage);
    QFETCH(bool, isFault);
    const QDomDocument document = parse(body);
    // Both questions are also answered with no for an empty document, so a row that failed to
    // parse would pass unnoticed without this check.
    QVERIFY(!document.documentElement().isNull());
    QCOMPARE(QueryPrivate::isMessageResponse(document), isMessage);
    QCOMPARE(QueryPrivate::isFaultResponse(document), isFault);
    COMPARE_BOTH_PATHS(body);
}

// Shared by the fault tests, by the message table, which reads it as the wrong kind, and by
// defaultResult().
const QByteArray faultBody("<?xml version=\"1.0\"?>\n<methodResponse>\n  <fault>\n    <value>\n      <struct>\n"
                           "        <member><name>faultCode</name><value><int>4</int></value></member>\n"
                           "        <member><name>faultString</name><value><string>Too many parameters.</string>"
                           "</value></member>\n      </struct>\n    </value>\n  </fault>\n</methodResponse>\n");

void TestDecode::parseMessage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariantList>("data");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("three parameters")
        << message("<param><value><int>1</int></value></param>\n<param><value><string>a</string></value></param>\n"
                   "<param><value><struct><member><name>k</name><value><boolean>1</boolean></value></member>"
                   "</struct></value></param>\n")
        << QVariantList{1, QStringLiteral("a"), QVariantMap{{QStringLiteral("k"), true}}} << none;
    // The params element still holds a line break, which is layout and must not count as a
    // parameter.
    QTest::newRow("empty params") << message("") << QVariantList() << none;
    // A comment takes a parameter's place, so the values after it keep their position among the
    // nodes.
    QTest::newRow("comment between params")
        << message("<param><value><int>1</int></value></param><!-- c --><param><value><int>2</int></value></param>")
        << QVariantList{1, QVariant(), 2} << QStringList{unknown("")};
    // A parameter without a child gives an invalid entry instead of being left out, so the list
    // stays as long as the number of parameters.
    QTest::newRow("param without child") << message("<param/><param><value>x</value></param>")
                                         << QVariantList{QVariant(), QStringLiteral("x")} << QStringList{unknown("")};
    // Positions are followed here, not names: fault is taken for params, its value for a param and
    // its struct for a value. The first child of that struct, member, is then read as the type and
    // is unknown.
    QTest::newRow("fault document") << faultBody << QVariantList{QVariant()} << QStringList{unknown("member")};
}

void TestDecode::parseMessage()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariantList, data);
    QFETCH(QStringList, warnings);

    // Parsed before the capture starts, so the list holds only what parseMessageResponse()
    // reports.
    const QDomDocument document = parse(body);
    WarningCapture capture;
    const Result result = QueryPrivate::parseMessageResponse(document);
    QCOMPARE(result.success(), true);
    // A successful result carries the code -1, the same as a default one. Whether a call worked is
    // told by success(), not by the code.
    QCOMPARE(result.errorCode(), -1);
    QVERIFY(result.errorString().isEmpty());
    COMPARE_VARIANT(QVariant(result.data()), QVariant(data));
    QCOMPARE(WarningCapture::texts(), warnings);
    COMPARE_BOTH_PATHS(body);
}

void TestDecode::parseFault_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // Puts a value straight into a fault without layout, so an empty argument leaves the fault
    // element without a child.
    const auto fault = [](const QByteArray &value) {
        return "<methodResponse><fault>" + value + "</fault></methodResponse>";
    };
    QTest::newRow("fault") << faultBody << 4 << QStringLiteral("Too many parameters.") << none;
    // The code is converted, so a string of digits serves as well as an int. The text is missing
    // and comes out empty, without a warning.
    QTest::newRow("code as string")
        << fault("<value><struct><member><name>faultCode</name><value><string>12</string></value></member>"
                 "</struct></value>")
        << 12 << QString() << none;
    // A missing code reads as 0, not as the -1 of a default result.
    QTest::newRow("code missing")
        << fault("<value><struct><member><name>faultString</name><value>oops</value></member></struct></value>") << 0
        << QStringLiteral("oops") << none;
    // The server's own -1 is passed on unchanged, so the code cannot show by itself whether a
    // fault arrived.
    QTest::newRow("code -1 from server")
        << fault("<value><struct><member><name>faultCode</name><value><int>-1</int></value></member></struct></value>")
        << -1 << QString() << none;
    // Member names are compared with regard to case, unlike type names: faultcode and faultstring
    // are ignored, which leaves 0 and an empty text.
    QTest::newRow("names matched exactly")
        << fault("<value><struct><member><name>faultcode</name><value><int>4</int></value></member>"
                 "<member><name>faultstring</name><value>x</value></member></struct></value>")
        << 0 << QString() << none;
    // The value decodes properly as a string and so causes no warning. As it has no members, both
    // fields keep their fallbacks.
    QTest::newRow("not a struct") << fault("<value><string>broken</string></value>") << 0 << QString() << none;
    QTest::newRow("fault without child") << fault("") << 0 << QString() << QStringList{unknown("")};
    // Again the structure is followed whatever the names: params stands in for fault and param for
    // its value, so the param's child, value, is read as the type.
    QTest::newRow("message document") << message("<param><value><int>1</int></value></param>") << 0 << QString()
                                      << QStringList{unknown("value")};
}

void TestDecode::parseFault()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    const QDomDocument document = parse(body);
    WarningCapture capture;
    const Result result = QueryPrivate::parseFaultResponse(document);
    // Even a document of the wrong kind or without usable fields gives a failure here, so a fault
    // cannot pass for success.
    QCOMPARE(result.success(), false);
    QCOMPARE(result.errorCode(), code);
    QCOMPARE(result.errorString(), text);
    QVERIFY(result.data().isEmpty());
    QCOMPARE(WarningCapture::texts(), warnings);
    COMPARE_BOTH_PATHS(body);
}

// A document with no document element is neither kind; the parse operations still answer.
void TestDecode::emptyDocument()
{
    // Parsing a message finds no parameters and has nothing to warn about, while parsing a fault
    // still decodes its one value, a null element, and warns.
    const QDomDocument document;
    QVERIFY(!QueryPrivate::isMessageResponse(document));
    QVERIFY(!QueryPrivate::isFaultResponse(document));

    WarningCapture capture;
    const Result message = QueryPrivate::parseMessageResponse(document);
    QVERIFY(message.success());
    QVERIFY(message.data().isEmpty());
    QCOMPARE(WarningCapture::texts(), QStringList());

    const Result fault = QueryPrivate::parseFaultResponse(document);
    QVERIFY(!fault.success());
    QCOMPARE(fault.errorCode(), 0);
    QVERIFY(fault.errorString().isEmpty());
    QCOMPARE(WarningCapture::texts(), QStringList{unknown("")});
}

void TestDecode::defaultResult()
{
    // Code -1 and no success are the starting state. The assignment further down has to replace
    // that code by the fault's 4 and bring the text along.
    const Result result;
    QCOMPARE(result.success(), false);
    QCOMPARE(result.errorCode(), -1);
    QVERIFY(result.errorString().isEmpty());
    QVERIFY(result.data().isEmpty());

    const Result copy = QueryPrivate::parseFaultResponse(parse(faultBody));
    Result assigned;
    assigned = copy;
    QCOMPARE(assigned.errorCode(), 4);
    QCOMPARE(assigned.errorString(), QStringLiteral("Too many parameters."));
}

// Every type the encoder writes, nested, comes back as what went out.
void TestDecode::roundTrip()
{
    // One date-time for each way of stating the zone. Each has to come back with the same time
    // spec and offset, not merely as the same instant.
    const QDateTime utc(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QDateTime local(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::LocalTime);
    const QDateTime offset(QDate(2000, 2, 29), QTime(1, 2, 3), Qt::OffsetFromUTC, -3600);
    // Gathers what escaping and encoding can break: the end mark of a CDATA section, the markup
    // characters, UTF-8 sequences of two, three and four bytes, and trailing whitespace. The
    // four-byte character is a surrogate pair in a QString.
    const QString tricky = QString::fromUtf8("a]]>b <&> \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \n\t");
    const QByteArray binary("\0\x01\xfe\xff]]>", 7);

    // The numbers include both ends of the int range, a negative zero, whose sign is compared, and
    // doubles that come back equal only if enough digits are written.
    QVariantList scalars{true,    false,  0,      -2147483647 - 1, 2147483647,     3.14159265358979,
                         1e300,   -0.0,   5e-324, 0.1,             QString(),      QStringLiteral("   "),
                         tricky,  binary, QByteArray(), utc,       local,          offset};
    QVariantMap map;
    map.insert(QStringLiteral("scalars"), scalars);
    map.insert(tricky, 1);
    map.insert(QString(), QStringLiteral("empty key"));
    map.insert(QStringLiteral("empty map"), QVariantMap());
    map.insert(QStringLiteral("empty list"), QVariantList());
    // The map is copied before the insertion takes place, so it contains a snapshot of its earlier
    // entries one level down and not itself.
    map.insert(QStringLiteral("inner"), QVariantMap{{QStringLiteral("list"), QVariantList{QVariantList{1}, map}}});
    const QList<QVariant> args{QVariant(scalars), QVariant(map), 42, tricky,
                               QVariant(QStringList{QStringLiteral("x"), tricky}), QVariant(QStringList())};

    // There is no encoder for responses in this test, so the params element of an encoded call is
    // cut out and given a response's frame. The params of both documents have the same form.
    const QByteArray call = QueryPrivate::markupCall(QStringLiteral("echo"), args);
    const int from = call.indexOf("<params>");
    // The 11 characters are the closing tag's nine plus CR LF, so the slice ends after the
    // complete line.
    const int to = call.indexOf("</params>\r\n") + 11;
    QVERIFY(from > 0 && to > from);
    const QByteArray response =
        "<?xml version=\"1.0\" ?>\r\n<methodResponse>\r\n" + call.mid(from, to - from) + "</methodResponse>\r\n";

    QDomDocument document;
    QString error;
    QVERIFY2(QueryPrivate::setResponseContent(&document, response, &error), qPrintable(error));
    QVERIFY(QueryPrivate::isMessageResponse(document));
    WarningCapture capture;
    const Result result = QueryPrivate::parseMessageResponse(document);
    QCOMPARE(WarningCapture::texts(), QStringList());
    QVERIFY(result.success());

    // A string list comes back as a list of strings.
    QList<QVariant> expected = args;
    // QStringList and QVariantList are different types to COMPARE_VARIANT, so the expected entries
    // have to be changed to what a decoder can produce.
    expected[4] = QVariantList{QStringLiteral("x"), tricky};
    expected[5] = QVariantList();
    QCOMPARE(result.data().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        COMPARE_VARIANT(result.data().at(i), expected.at(i));
    COMPARE_BOTH_PATHS(response);
}

void TestDecode::deepNesting_data()
{
    // The rows come in pairs for arrays and structs, at the bound and one past it, so a limit that
    // is off by one, or that counts only one kind of container, fails.
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<int>("levels");

    const QByteArray array("<value><array><data>");
    const QByteArray arrayEnd("</data></array></value>");
    const QByteArray member("<value><struct><member><name>m</name>");
    const QByteArray memberEnd("</member></struct></value>");
    const int bound = QueryPrivate::MaxNestingDepth;
    // Deep enough that a function calling itself once per level would be likely to exhaust the
    // stack.
    QTest::newRow("arrays, hostile") << array << arrayEnd << 100000;
    QTest::newRow("structs, hostile") << member << memberEnd << 100000;
    QTest::newRow("arrays, at the bound") << array << arrayEnd << bound;
    QTest::newRow("arrays, past the bound") << array << arrayEnd << bound + 1;
    QTest::newRow("structs, at the bound") << member << memberEnd << bound;
    QTest::newRow("structs, past the bound") << member << memberEnd << bound + 1;
}

// Through the query's own path. A hostile depth crashes neither the parse nor the
// decoder: a value inside more than MaxNestingDepth arrays or structs decodes as the
// invalid variant, with one warning; up to the bound everything is decoded.
void TestDecode::deepNesting()
{
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    QFETCH(int, levels);

    // The int lies inside exactly that many containers; the param around them does not count as a
    // level.
    const QByteArray body = message("<param>" + nested(levels, open, close, "<value><int>1</int></value>") + "</param>");
    QDomDocument document;
    QString error;
    QVERIFY2(QueryPrivate::setResponseContent(&document, body, &error), qPrintable(error));
    QVERIFY(QueryPrivate::isMessageResponse(document));

    const bool tooDeep = levels > QueryPrivate::MaxNestingDepth;
    WarningCapture capture;
    const Result result = QueryPrivate::parseMessageResponse(document);
    // One warning is expected whatever the depth, so decoding must not go on below the cut. The
    // 256 is spelt out in the text, so a change of MaxNestingDepth has to be followed here.
    QCOMPARE(WarningCapture::texts(),
             tooDeep ? QStringList{QStringLiteral("Cannot demarshal value nested deeper than 256 levels")}
                     : QStringList());
    QCOMPARE(result.data().size(), 1);

    QVariant level = result.data().constFirst();
    // A container at the bound is still built; what lies inside it is not. At 256 levels the walk
    // passes 256 containers and reaches the int. At 257 and at 100000 it passes 257 and reaches
    // the invalid variant.
    for (int depth = 0; depth < qMin(levels, QueryPrivate::MaxNestingDepth + 1); ++depth) {
        QVariantList children;
        if (level.userType() == QMetaType::QVariantList)
            children = level.toList();
        else if (level.userType() == QMetaType::QVariantMap)
            children = level.toMap().values();
        else
            QFAIL(qPrintable(QStringLiteral("no container at depth %1").arg(depth)));
        // Each container must have its one entry, so the cut shows as an invalid value and not as
        // an empty container.
        QCOMPARE(children.size(), 1);
        level = children.constFirst();
    }
    COMPARE_VARIANT(level, tooDeep ? QVariant() : QVariant(1));
    COMPARE_BOTH_PATHS(body);
}

// Plain elements nested far too deep: parsed, cut off, and the document still usable.
void TestDecode::deepElementsAreNotBuilt()
{
    const QByteArray body = "<methodResponse>" + nested(100000, "<a>", "</a>", "x") + "</methodResponse>";
    QDomDocument document;
    QVERIFY(QueryPrivate::setResponseContent(&document, body));
    // The root's first child is a plain element, so the cut document is still classified by the
    // usual rule.
    QVERIFY(!QueryPrivate::isMessageResponse(document));
    QVERIFY(!QueryPrivate::isFaultResponse(document));

    // Follows the first children and counts the root as 1. The text in the innermost element would
    // count too, but it lies below the cut.
    int depth = 0;
    for (QDomNode node = document.documentElement(); !node.isNull(); node = node.firstChild())
        ++depth;
    // An exact comparison: cutting too early loses content that should be there, and cutting too
    // late builds nodes beyond the bound.
    QCOMPARE(depth, QueryPrivate::MaxElementDepth);
    COMPARE_BOTH_PATHS(body);

    // Malformed content below the cut still fails the parse.
    QVERIFY(!QueryPrivate::setResponseContent(&document,
                                              "<r>" + nested(5000, "<a>", "</a>", "<b></c>") + "</r>"));
}

void TestDecode::attributeBound_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("refused");

    // The names are numbered because a repeated attribute name would make the markup malformed for
    // a different reason. The value is passed with its quotes, so the rows can choose either kind.
    const auto attributes = [](int count, const QByteArray &value) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += " a" + QByteArray::number(i) + "=" + value;
        return text;
    };
    const auto valueWith = [](const QByteArray &attributes) {
        return message("<param><value" + attributes + "><int>1</int></value></param>");
    };
    const int bound = Tolvex::ResponseMarkup::MaxAttributes;
    QTest::newRow("at the bound") << valueWith(attributes(bound, "\"\"")) << false;
    QTest::newRow("past the bound") << valueWith(attributes(bound + 1, "\"\"")) << true;
    QTest::newRow("on the document element")
        << QByteArray("<methodResponse" + attributes(bound + 1, "'x'") + "><params/></methodResponse>") << true;
    // A scan that ends the tag at the first > or confuses the two kinds of quotes would miscount.
    // The extra attribute is renamed to b0 since a0 is taken, and it brings the count to one past
    // the bound.
    QTest::newRow("quotes and '>' inside values")
        << valueWith(attributes(bound, "'\">'") + attributes(1, "\"'>\"").replace("a0", "b0")) << true;
    // What looks like a tag inside a comment, a CDATA section or a processing instruction is not
    // one, so these rows must pass although their text exceeds the bound.
    QTest::newRow("in a comment") << message("<!-- <value" + attributes(bound + 1, "''") + "> -->") << false;
    QTest::newRow("in a CDATA section")
        << message("<param><value><string><![CDATA[<x" + attributes(bound + 1, "''") + ">]]></string></value>"
                   "</param>")
        << false;
    QTest::newRow("in a processing instruction") << message("<?pi <x" + attributes(bound + 1, "''") + ">?>")
                                                 << false;
    // The tag stays exactly at the bound. The quotes in the comment that follows must not be added
    // to its count.
    QTest::newRow("end tag after the bound") << valueWith(attributes(bound, "''")) + "<!-- '' -->" << false;
    // The mismatched end tag comes first, yet the expected message is the one about attributes.
    // The bound is therefore checked independently of whether the markup before it is well-formed.
    QTest::newRow("not well-formed before the flood")
        << QByteArray("<r><a></b>" + QByteArray("<c") + attributes(bound + 1, "''") + "/></r>") << true;

    // Every encoding the reader reads is looked at as text.
    const QString flood = QString::fromLatin1(valueWith(attributes(bound + 1, "''")));
    // The string's own units are taken as they lie in memory, two bytes for each, without a mark
    // in front. The encoding has to be recognised from the first bytes.
    const QByteArray utf16le = QByteArray(reinterpret_cast<const char *>(flood.utf16()), 2 * flood.size());
    QTest::newRow("UTF-16, no byte order mark") << utf16le << true;
    QByteArray utf16be = utf16le;
    // Swapping the bytes of each pair gives the other byte order.
    for (int i = 0; i + 1 < utf16be.size(); i += 2)
        std::swap(utf16be.data()[i], utf16be.data()[i + 1]);
    QTest::newRow("UTF-16 big-endian with mark") << QByteArray("\xfe\xff", 2) + utf16be << true;
    const QVector<uint> ucs4 = flood.toUcs4();
    QTest::newRow("UTF-32") << QByteArray(reinterpret_cast<const char *>(ucs4.constData()), 4 * ucs4.size()) << true;
    // The byte 0xe9 in each value is not valid UTF-8 in this position, so the declaration inserted
    // below is needed to read the body.
    QByteArray latin1 = valueWith(attributes(bound + 1, "'\xe9'"));
    latin1.replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    QTest::newRow("ISO-8859-1") << latin1 << true;
    // The declaration stays in ASCII, because the reader has to understand it before it can change
    // encoding. Only the part from the root element on is converted.
    const QString afterDeclaration = flood.mid(flood.indexOf(QLatin1String("<methodResponse")));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QByteArray ebcdic = QStringEncoder("IBM037").encode(afterDeclaration);
#else
    const QByteArray ebcdic = QTextCodec::codecForName("IBM037")->fromUnicode(afterDeclaration);
#endif
    // In this encoding < is not the byte 0x3c, so a search for ASCII markup in the raw bytes would
    // find no tags after the declaration.
    QTest::newRow("EBCDIC") << "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + ebcdic << true;
}

// Beyond the bound the body is refused as markup by every decoder alike; below it, and
// outside tags, nothing changes. The reader's own count of attributes is the judge.
void TestDecode::attributeBound()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, refused);

    // Counts independently of the code under test, with prefixed names left as they are written.
    QXmlStreamReader reader(body);
    reader.setNamespaceProcessing(false);
    bool flood = false;
    // The loop also ends at an error, so for malformed bodies the count covers only what comes
    // before it.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            flood = flood || reader.attributes().size() > Tolvex::ResponseMarkup::MaxAttributes;
    }
    // Checks the table itself: a row marked as refused must really exceed the bound, unless the
    // reader stopped at an error before it got there.
    QVERIFY(flood || !refused || reader.hasError());

    // Starts as true, so a refusal has to be written to the output to be noticed.
    bool wellFormed = true;
    const Result result = QueryPrivate::decodeResponse(body, &wellFormed);
    // A body over the bound is reported the same way as malformed markup, and the other rows have
    // to agree with the reader's own verdict.
    QCOMPARE(!wellFormed, refused || reader.hasError());
    // The number is part of the message, so changing MaxAttributes means changing this text as
    // well.
    if (refused)
        QVERIFY2(result.errorString().contains(QLatin1String("more than 64 attributes")), qPrintable(result.errorString()));
    COMPARE_BOTH_PATHS(body);
}

// Runs without a GUI application, so no display is needed. The include below brings in the
// meta-object code, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(TestDecode)
#include "tst_codec_decode.moc"
