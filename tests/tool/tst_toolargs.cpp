// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The ARG forms of tolvex-call, read directly by the parser.
#include "args.h"
#include "cmdline.h"

#include <QtCore/QDateTime>
#include <QtTest/QtTest>

using TolvexCall::parseArgument;

namespace {

// A text that shows type and value, nested values included, so that an int 2 and
// a double 2 differ.
QString describe(const QVariant &value)
{
    // The switch goes by the stored type and not by what the value could convert to, so an int
    // that was written as 2.0 still shows as int(2).
    switch (value.userType()) {
    case QMetaType::Int: return QStringLiteral("int(%1)").arg(value.toInt());
    // Seventeen significant digits tell any two doubles apart. The price is rounding noise in the
    // expected texts: 1e-5 shows as 1.0000000000000001e-05.
    case QMetaType::Double: return QStringLiteral("double(%1)").arg(value.toDouble(), 0, 'g', 17);
    case QMetaType::Bool: return QStringLiteral("bool(%1)").arg(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::QString: return QStringLiteral("string(%1)").arg(value.toString());
    // Hex keeps zero and non-printing bytes visible in a failure message.
    case QMetaType::QByteArray: return QStringLiteral("bytes(%1)").arg(QString::fromLatin1(value.toByteArray().toHex()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // The number is the Qt::TimeSpec value: 0 is local time, 1 is UTC and 2 is a fixed offset
        // from UTC. Changing it would break the datetime rows of forms_data().
        return QStringLiteral("datetime(%1 timeSpec %2)").arg(dt.toString(Qt::ISODate)).arg(int(dt.timeSpec()));
    }
    case QMetaType::QVariantList: {
        QStringList items;
        const QVariantList list = value.toList();
        // Each element goes through describe() again, so a wrong type deep inside a nested list
        // still changes the text.
        for (const QVariant &item : list)
            items.append(describe(item));
        return QStringLiteral("[%1]").arg(items.join(QLatin1Char(',')));
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        // QVariantMap keeps its keys sorted, so expected texts list members in key order whatever
        // order the input had: {"b": 2.5, "a": ...} shows a first.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            items.append(it.key() + QLatin1Char('=') + describe(it.value()));
        return QStringLiteral("{%1}").arg(items.join(QLatin1Char(',')));
    }
    // Only a 64-bit value gets this tag. A value that fits an int but is stored as a long long
    // shows as i8(7), not int(7), and so fails the comparison.
    case QVariant::LongLong: return QStringLiteral("i8(%1)").arg(value.toLongLong());
    default:
        if (value.userType() == QMetaType::Nullptr)
            return QStringLiteral("nil");
        // A type with no case above shows its type name, so a row fails with a readable hint
        // instead of an empty text.
        return QStringLiteral("other(%1)").arg(QString::fromLatin1(value.typeName()));
    }
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data: the data slot fills the table,
// then the test slot runs once per row. Renaming one without the other breaks the pair, and QFETCH
// names must match the column names and types.
class TestToolArgs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forms_data();
    void forms();
    void malformed_data();
    void malformed();
    void extensions_data();
    void extensions();
    void calls_data();
    void calls();
    void commandLine_data();
    void commandLine();
    void limitOptions_data();
    void limitOptions();
    void headerOptions_data();
    void headerOptions();
};

// Each row gives one ARG and the text describe() must return for it. The three groups follow the
// order of interpretation: a known TYPE: prefix, then JSON, then the text as it stands.
void TestToolArgs::forms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // TYPE:VALUE
    QTest::newRow("int") << "int:42" << "int(42)";
    QTest::newRow("int negative") << "int:-7" << "int(-7)";
    // The lowest 32-bit value must be accepted; malformed_data() holds the first value past the
    // other end, 2147483648.
    QTest::newRow("int bounds") << "int:-2147483648" << "int(-2147483648)";
    QTest::newRow("double integral") << "double:2" << "double(2)";
    QTest::newRow("double exponent") << "double:1e-5" << "double(1.0000000000000001e-05)";
    QTest::newRow("bool true") << "bool:true" << "bool(true)";
    QTest::newRow("bool 0") << "bool:0" << "bool(false)";
    // Only the first prefix counts. What follows string: is taken as it is, so int:5 stays text
    // and is not read a second time.
    QTest::newRow("string verbatim") << "string:int:5" << "string(int:5)";
    QTest::newRow("string empty") << "string:" << "string()";
    QTest::newRow("string JSON-looking") << "string:[1]" << "string([1])";
    // The letters A, A, H and / stand for 0, 0, 7 and 63, which join to the bytes 00 01 ff. The
    // row covers a zero byte and the slash of the standard alphabet.
    QTest::newRow("base64") << "base64:AAH/" << "bytes(0001ff)";
    QTest::newRow("base64 empty") << "base64:" << "bytes()";
    QTest::newRow("datetime UTC") << "datetime:1998-07-17T14:08:55Z" << "datetime(1998-07-17T14:08:55Z timeSpec 1)";
    QTest::newRow("datetime offset") << "datetime:1998-07-17T14:08:55+02:00"
                                     << "datetime(1998-07-17T14:08:55+02:00 timeSpec 2)";
    // Without Z or an offset the time is local. Its ISO text then carries no zone, so the expected
    // text is the same in whatever time zone the test runs.
    QTest::newRow("datetime local") << "datetime:1998-07-17T14:08:55" << "datetime(1998-07-17T14:08:55 timeSpec 0)";

    // JSON
    QTest::newRow("json int") << "42" << "int(42)";
    QTest::newRow("json negative looks like an option") << "-5" << "int(-5)";
    QTest::newRow("json int max") << "2147483647" << "int(2147483647)";
    // One past the int maximum turns into a double here, while int:2147483648 is an error: untyped
    // numbers widen, typed ones don't.
    QTest::newRow("json past int range") << "2147483648" << "double(2147483648)";
    QTest::newRow("json below int range") << "-2147483649" << "double(-2147483649)";
    QTest::newRow("json fraction") << "2.5" << "double(2.5)";
    // The value decides, not the spelling: 2.0 has no fraction and fits an int, so it becomes one.
    // To get a double 2 the caller has to write double:2.
    QTest::newRow("json integral value with point") << "2.0" << "int(2)";
    QTest::newRow("json exponent") << "1e300" << "double(1.0000000000000001e+300)";
    QTest::newRow("json true") << "true" << "bool(true)";
    QTest::newRow("json string") << "\"x y\"" << "string(x y)";
    QTest::newRow("json string escapes") << "\"a\\u00e9\\n\"" << QStringLiteral("string(a\u00e9\n)");
    QTest::newRow("json array") << "[1, \"a\", [true]]" << "[int(1),string(a),[bool(true)]]";
    QTest::newRow("json empty array") << "[]" << "[]";
    QTest::newRow("json struct") << "{\"b\": 2.5, \"a\": {\"c\": []}}" << "{a={c=[]},b=double(2.5)}";
    // Space around a JSON value is dropped, but a text of spaces alone holds no JSON value and is
    // kept whole, as the "spaces only" row shows.
    QTest::newRow("json surrounding space") << " 7 " << "int(7)";

    // Neither: the text itself
    QTest::newRow("plain word") << "hello" << "string(hello)";
    QTest::newRow("empty") << "" << "string()";
    QTest::newRow("spaces only") << "  " << "string(  )";
    // The text must be exactly one JSON value. 1,2 would be fine inside brackets, but by itself it
    // is kept as text, and so is 1] further down.
    QTest::newRow("two JSON values") << "1,2" << "string(1,2)";
    // Text that isn't valid JSON is no error, it becomes a string. This differs from a known
    // prefix with a bad value, such as int:abc, which is refused.
    QTest::newRow("broken JSON") << "[1," << "string([1,)";
    // An unknown word before a colon must not be refused, or texts such as the URL in the next row
    // could only be passed with string: in front.
    QTest::newRow("unknown type prefix") << "float:1.5" << "string(float:1.5)";
    QTest::newRow("URL") << "http://example.org/" << "string(http://example.org/)";
    QTest::newRow("type prefix is case-sensitive") << "INT:5" << "string(INT:5)";
    QTest::newRow("option-like") << "--x" << "string(--x)";
    QTest::newRow("closing bracket") << "1]" << "string(1])";
    QTest::newRow("dash") << "-" << "string(-)";
    // JSON numbers can't start with a plus sign, so this is text and not int(1).
    QTest::newRow("plus number") << "+1" << "string(+1)";
    // Carriage return, line feed and tab are accepted in a string, in contrast to U+0007, which
    // malformed_data() expects to be refused.
    QTest::newRow("line ends are sent") << QStringLiteral("string:a\r\nb\tc") << QStringLiteral("string(a\r\nb\tc)");
}

void TestToolArgs::forms()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QVariant value;
    QString error;
    // The values argument is left to its default, which has to behave like Values::Standard: these
    // rows expect 2147483648 to become a double, not an i8. The parser's message is shown when a
    // row is refused.
    QVERIFY2(parseArgument(text, &value, &error), qPrintable(error));
    QCOMPARE(describe(value), expected);
}

// Every row is read in both modes. A column holds either the describe() text of an accepted value
// or a part of the error message, and extensions() picks the comparison by the outcome.
void TestToolArgs::extensions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("with");    // read with --extensions, or the reason it is refused
    QTest::addColumn<QString>("without"); // read without, or the reason it is refused

    QTest::newRow("i8") << "i8:5" << "i8(5)" << "i8:5 needs --extensions";
    QTest::newRow("i8 smallest") << "i8:-9223372036854775808" << "i8(-9223372036854775808)" << "needs --extensions";
    // One more than the largest signed 64-bit value, to catch wrapping to a negative number. With
    // the option off, the refusal names the option and not the range.
    QTest::newRow("i8 past the range") << "i8:9223372036854775808" << "64-bit signed range" << "needs --extensions";
    QTest::newRow("i8 junk") << "i8:5x" << "i8:5x is not a decimal integer" << "needs --extensions";
    QTest::newRow("nil") << "nil:" << "nil" << "nil: needs --extensions";
    // The colon is part of the form, but nothing may follow it, not even 0.
    QTest::newRow("nil with a value") << "nil:0" << "nil:0 takes no value" << "needs --extensions";
    QTest::newRow("json null") << "null" << "nil" << "JSON null is not allowed";
    QTest::newRow("json null nested") << "[null, {\"a\": null}]" << "[nil,{a=nil}]" << "JSON null is not allowed";
    QTest::newRow("json integer past 32 bits") << "5000000000" << "i8(5000000000)" << "double(5000000000)";
    // 9007199254740993 is 2^53 + 1, which no double can hold; the nearest one ends in 992. The
    // exact result with extensions shows that the digits must not pass through a double on the
    // way. The array shows that this holds for nested values too.
    QTest::newRow("json integer exact beyond doubles") << "[9007199254740993]" << "[i8(9007199254740993)]"
                                                       << "[double(9007199254740992)]";
    // 2^63 is one past the largest i8, so even with extensions the number falls back to a double.
    // Compare i8:9223372036854775808, which is refused.
    QTest::newRow("json integer past 64 bits") << "9223372036854775808" << "double(9.2233720368547758e+18)"
                                               << "double(9.2233720368547758e+18)";
    // Extensions must not widen numbers that fit 32 bits.
    QTest::newRow("json int stays int") << "7" << "int(7)" << "int(7)";
}

// --extensions adds forms; without it they stay refused (or read as before).
void TestToolArgs::extensions()
{
    QFETCH(QString, text);
    QFETCH(QString, with);
    QFETCH(QString, without);
    const struct { TolvexCall::Values values; QString expected; } modes[] = {
        {TolvexCall::Values::WithExtensions, with}, {TolvexCall::Values::Standard, without}};
    for (const auto &mode : modes) {
        // Fresh variables for each mode, so a result or message from the first can't satisfy the
        // check of the second.
        QVariant value;
        QString error;
        const bool ok = parseArgument(text, &value, &error, mode.values);
        // The row doesn't say which outcome it wants, so its text has to fit just one: a
        // describe() text isn't part of a message, and a message isn't what describe() returns.
        if (ok)
            QCOMPARE(describe(value), mode.expected);
        else
            QVERIFY2(error.contains(mode.expected), qPrintable(error));
    }
}

// CALLS is one JSON array whose items are each [METHOD, [ARG, ...]]. Accepted rows expect the
// calls joined by spaces, each as the method name followed by its argument list.
void TestToolArgs::calls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("extensions");
    QTest::addColumn<QString>("expected"); // the calls, or part of the reason they are refused

    QTest::newRow("two calls") << "[[\"add\", [2, 3]], [\"ping\", []]]" << false << "add[int(2),int(3)] ping[]";
    // Inside CALLS the TYPE:VALUE forms don't apply: "int:5" is a JSON string and stays one. Types
    // come from the JSON itself.
    QTest::newRow("JSON rules for ARGs") << "[[\"m\", [\"int:5\", 2.5, {\"a\": [true]}]]]" << false
                                         << "m[string(int:5),double(2.5),{a=[bool(true)]}]";
    QTest::newRow("nil with extensions") << "[[\"m\", [null, 5000000000]]]" << true << "m[nil,i8(5000000000)]";
    // Items and ARGs are both counted from 1 in messages.
    QTest::newRow("nil without") << "[[\"m\", [null]]]" << false << "CALLS item 1, ARG 1: JSON null is not allowed";
    QTest::newRow("not JSON") << "[[\"m\", []" << false << "CALLS must be a JSON array";
    QTest::newRow("not an array") << "{\"m\": []}" << false << "CALLS must be a JSON array";
    QTest::newRow("empty") << "[]" << false << "at least one call";
    QTest::newRow("no args array") << "[[\"m\"]]" << false << "CALLS item 1 is not a";
    QTest::newRow("args not an array") << "[[\"m\", 5]]" << false << "CALLS item 1 is not a";
    // The first item is well formed, so this also shows that one bad item refuses the whole text;
    // calls() checks that no earlier call is left in the list.
    QTest::newRow("method not a string") << "[[\"a\", []], [5, []]]" << false << "CALLS item 2 is not a";
    QTest::newRow("empty method") << "[[\"\", []]]" << false << "METHOD is empty";
    QTest::newRow("a third element") << "[[\"m\", [], 1]]" << false << "CALLS item 1 is not a";
    // The message writes the string back as JSON, so the control character appears as an escape
    // and not raw.
    QTest::newRow("unsendable text") << "[[\"m\", [\"a\\u0001\"]]]" << false << "ARG 1: \"a\\u0001\" cannot be sent";
}

void TestToolArgs::calls()
{
    QFETCH(QString, text);
    QFETCH(bool, extensions);
    QFETCH(QString, expected);
    QList<TolvexCall::BatchCall> calls;
    QString error;
    if (!TolvexCall::parseCalls(text, &calls, &error,
                                extensions ? TolvexCall::Values::WithExtensions : TolvexCall::Values::Standard)) {
        // A row meant to be accepted also lands here if parsing fails. Its expected text is then
        // not found in the message, and the message is printed.
        QVERIFY2(error.contains(expected), qPrintable(error));
        // A refusal must leave no partial batch behind, or a caller could send the first calls of
        // a bad list.
        QVERIFY(calls.isEmpty());
        return;
    }
    QStringList shown;
    // The args are wrapped in a QVariant so that describe() prints them as a list, which supplies
    // the brackets: add[int(2),int(3)].
    for (const TolvexCall::BatchCall &call : calls)
        shown.append(call.method + describe(QVariant(call.args)));
    QCOMPARE(shown.join(QLatin1Char(' ')), expected);
}

// Every row must be refused with the given part in the message. Many parts repeat the ARG itself,
// so the user can see which one was wrong.
void TestToolArgs::malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // part of the message

    QTest::newRow("int letters") << "int:abc" << "int:abc is not a decimal integer";
    QTest::newRow("int too large") << "int:99999999999" << "32-bit";
    QTest::newRow("int just past max") << "int:2147483648" << "32-bit";
    QTest::newRow("int fraction") << "int:4.5" << "int:4.5";
    QTest::newRow("int empty") << "int:" << "int:";
    QTest::newRow("int hex") << "int:0x1F" << "int:0x1F";
    // The typed forms take no surrounding space, unlike JSON numbers, where " 7 " is read as 7.
    QTest::newRow("int space") << "int: 5" << "int: 5";
    QTest::newRow("double letters") << "double:x" << "double:x is not a finite number";
    QTest::newRow("double comma") << "double:2,5" << "double:2,5";
    QTest::newRow("double infinite") << "double:inf" << "finite";
    QTest::newRow("double nan") << "double:nan" << "finite";
    // 1e400 is beyond the largest double, about 1.8e308. It has to be an error, not infinity.
    QTest::newRow("double overflow") << "double:1e400" << "double:1e400";
    QTest::newRow("bool maybe") << "bool:maybe" << "bool:maybe is not one of true, false, 1, 0";
    QTest::newRow("bool upper case") << "bool:TRUE" << "bool:TRUE";
    QTest::newRow("datetime garbage") << "datetime:garbage" << "datetime:garbage is not an ISO 8601 date-time";
    // From here to the compact form the shape is wrong: a full date with dashes, a T and whole
    // seconds are required, and nothing may follow the zone.
    QTest::newRow("datetime date only") << "datetime:1998-07-17" << "ISO 8601";
    QTest::newRow("datetime trailing text") << "datetime:1998-07-17T14:08:55Zjunk" << "ISO 8601";
    QTest::newRow("datetime space separator") << "datetime:1998-07-17 14:08:55" << "ISO 8601";
    QTest::newRow("datetime fractional seconds") << "datetime:1998-07-17T14:08:55.5Z" << "ISO 8601";
    QTest::newRow("datetime compact") << "datetime:19980717T14:08:55" << "ISO 8601";
    // The shape is right but the day doesn't exist, so the message differs from the one for a
    // wrong shape.
    QTest::newRow("datetime no such day") << "datetime:1998-02-30T00:00:00Z" << "not a valid date-time";
    QTest::newRow("datetime hour 25") << "datetime:1998-07-17T25:00:00Z" << "not a valid date-time";
    QTest::newRow("base64 stray character") << "base64:A*E=" << "base64:A*E= is not Base64 text";
    QTest::newRow("base64 space") << "base64:AA E=" << "Base64";
    // Padding may stand only at the end; two padded texts joined together are refused.
    QTest::newRow("base64 padding inside") << "base64:AAE=AAE=" << "Base64";
    QTest::newRow("base64 non-ASCII") << QStringLiteral("base64:AA\u00e9=") << "Base64";
    QTest::newRow("base64 url alphabet") << "base64:AA-_" << "Base64";
    // null is valid JSON, so it must not fall back to the string "null". The same goes for the
    // out-of-range numbers below: they are errors, not text.
    QTest::newRow("json null") << "null" << "JSON null";
    QTest::newRow("json null in array") << "[1, null]" << "JSON null";
    QTest::newRow("json null in struct") << "{\"a\": {\"b\": null}}" << "JSON null";
    QTest::newRow("json number out of range") << "1e400" << "out of range";
    // Too small for a double, this would turn into zero. It is refused so that the sent value
    // doesn't silently differ from the written one.
    QTest::newRow("json number underflow") << "-1e-400" << "out of range";
    QTest::newRow("json nested number out of range") << "{\"a\": [1e400]}" << "out of range";
    // Two depth limits are tested. 2000 levels fail while the JSON is read; the 300 levels of the
    // next row get past that and fail the check for what can be sent, which allows 256.
    QTest::newRow("json too deep") << QString(2000, QLatin1Char('[')) + QString(2000, QLatin1Char(']'))
                                   << "nested too deeply";
    // Values the library would refuse to send (fault 112).
    QTest::newRow("deeper than the library sends") << QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']'))
                                                   << "cannot be sent: QVariantList is nested deeper than 256 levels";
    QTest::newRow("control character") << QStringLiteral("string:a\x07") << "cannot be sent: QString holds U+0007";
    // The path in the message counts from 0, so [1] is the second element. ARG and CALLS item
    // numbers count from 1.
    QTest::newRow("json control character") << "[\"ok\", \"\\u0001\"]" << "cannot be sent: at [1]: QString holds U+0001";
    // Member names are checked as well as values.
    QTest::newRow("json control character in a key") << "{\"k\\u001b\": 1}" << "member name holds U+001B";
    // A high surrogate with no low one after it is half a character and has no valid encoding.
    QTest::newRow("json unpaired surrogate") << "\"\\ud800\"" << "unpaired surrogate U+D800";
}

void TestToolArgs::malformed()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    // A marker value: on failure the parser must leave the output as it was, so a caller's earlier
    // value survives a refused ARG.
    const QVariant untouched(QStringLiteral("untouched"));
    QVariant value = untouched;
    QString error;
    QVERIFY(!parseArgument(text, &value, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(value, untouched);
}

// The detail column changes meaning with the mode: part of the error for -1, the file for
// ParseResponse, nothing for Help and Version, otherwise the method.
void TestToolArgs::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode"); // -1: usage error
    QTest::addColumn<QString>("detail"); // the method, the file, or part of the error

    // Qt Test checks the type of each cell against its column, so the enum value has to be turned
    // into an int first; the other modes are cast in place.
    const int call = TolvexCall::Options::Call;
    const QString url = QStringLiteral("http://127.0.0.1:1/RPC2");
    QTest::newRow("call") << QStringList{url, QStringLiteral("add"), QStringLiteral("1")} << call << "add";
    // Once the URL is seen, words with dashes are ARGs. The second --typed and -5 must not be
    // taken for options.
    QTest::newRow("options end at the URL")
        << QStringList{QStringLiteral("--typed"), url, QStringLiteral("m"), QStringLiteral("--typed"),
                       QStringLiteral("-5")} << call << "m";
    QTest::newRow("double dash") << QStringList{QStringLiteral("--"), url, QStringLiteral("m")} << call << "m";
    QTest::newRow("user agent joined")
        << QStringList{QStringLiteral("--user-agent=x y"), url, QStringLiteral("m")} << call << "m";
    // --help is accepted although URL and METHOD are missing.
    QTest::newRow("help wins") << QStringList{QStringLiteral("--typed"), QStringLiteral("--help")}
                               << int(TolvexCall::Options::Help) << "";
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << int(TolvexCall::Options::Version) << "";
    // This mode takes no URL, so the first plain word is already the METHOD and --x after it is an
    // ARG.
    QTest::newRow("print request")
        << QStringList{QStringLiteral("--print-request"), QStringLiteral("m"), QStringLiteral("--x")}
        << int(TolvexCall::Options::PrintRequest) << "m";
    // A single dash is not an option but a FILE operand, and it is stored unchanged.
    QTest::newRow("parse stdin") << QStringList{QStringLiteral("--parse-response"), QStringLiteral("-")}
                                 << int(TolvexCall::Options::ParseResponse) << "-";
    QTest::newRow("parse typed file")
        << QStringList{QStringLiteral("--parse-response"), QStringLiteral("--typed"), QStringLiteral("f.xml")}
        << int(TolvexCall::Options::ParseResponse) << "f.xml";

    QTest::newRow("nothing") << QStringList{} << -1 << "missing URL and METHOD";
    QTest::newRow("url only") << QStringList{url} << -1 << "missing METHOD";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), url, QStringLiteral("m")} << -1
                                    << "unknown option --bogus";
    QTest::newRow("single dash option") << QStringList{QStringLiteral("-x"), url, QStringLiteral("m")} << -1
                                        << "unknown option -x";
    QTest::newRow("user agent without value") << QStringList{QStringLiteral("--user-agent")} << -1
                                              << "--user-agent needs a value";
    QTest::newRow("timeout without value") << QStringList{QStringLiteral("--timeout")} << -1
                                           << "option --timeout needs a value";
    // A line end in the value would start a second header line in the request, so it is refused
    // before anything is built from it.
    QTest::newRow("user agent with newline")
        << QStringList{QStringLiteral("--user-agent"), QStringLiteral("a\r\nX-Evil: 1"), url, QStringLiteral("m")}
        << -1 << "control characters";
    QTest::newRow("relative URL") << QStringList{QStringLiteral("localhost:8000"), QStringLiteral("m")} << -1
                                  << "not an absolute URL";
    QTest::newRow("invalid URL") << QStringList{QStringLiteral("http://exa mple/"), QStringLiteral("m")} << -1
                                 << "URL is not valid";
    // The URL has a password but no host. The expected part is loose, since the point is the check
    // in commandLine() that the message doesn't repeat the password.
    QTest::newRow("URL password not echoed")
        << QStringList{QStringLiteral("http://user:secret@/"), QStringLiteral("m")} << -1 << "URL";
    QTest::newRow("empty method") << QStringList{url, QString()} << -1 << "METHOD is empty";
    QTest::newRow("non-ASCII method") << QStringList{url, QStringLiteral("m\u20ac")} << call << QStringLiteral("m\u20ac");
    // The first ARG is good, so the number in the message shows that counting starts at 1 after
    // the METHOD.
    QTest::newRow("second ARG malformed")
        << QStringList{url, QStringLiteral("m"), QStringLiteral("1"), QStringLiteral("int:x")} << -1 << "ARG 2: int:x";
    QTest::newRow("both modes") << QStringList{QStringLiteral("--print-request"), QStringLiteral("--parse-response")}
                                << -1 << "cannot be combined";
    QTest::newRow("print request typed") << QStringList{QStringLiteral("--print-request"), QStringLiteral("--typed"),
                                                        QStringLiteral("m")} << -1 << "--typed cannot be used";
    QTest::newRow("print request digest") << QStringList{QStringLiteral("--digest"), QStringLiteral("--print-request"),
                                                         QStringLiteral("m")} << -1 << "--digest cannot be used";
    QTest::newRow("print request without method") << QStringList{QStringLiteral("--print-request")} << -1
                                                  << "needs a METHOD";
    QTest::newRow("print request bad ARG")
        << QStringList{QStringLiteral("--print-request"), QStringLiteral("m"), QStringLiteral("null")} << -1
        << "ARG 1: JSON null";
    QTest::newRow("parse response user agent")
        << QStringList{QStringLiteral("--parse-response"), QStringLiteral("--user-agent"), QStringLiteral("x")} << -1
        << "--user-agent cannot be used";
    QTest::newRow("parse response two files")
        << QStringList{QStringLiteral("--parse-response"), QStringLiteral("a"), QStringLiteral("b")} << -1
        << "at most one FILE";
}

void TestToolArgs::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QString, detail);

    TolvexCall::Options options;
    QString error;
    const bool ok = TolvexCall::parseCommandLine(arguments, &options, &error);
    if (mode < 0) {
        QVERIFY(!ok);
        QVERIFY2(error.contains(detail), qPrintable(error));
        // Checked for every refused row, so no error message may carry the password of the URL
        // row.
        QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(int(options.mode), mode);
    // Help and Version rows have neither file nor method, so for them the mode is the whole
    // result.
    if (mode == TolvexCall::Options::ParseResponse)
        QCOMPARE(options.file, detail);
    else if (mode != TolvexCall::Options::Help && mode != TolvexCall::Options::Version)
        QCOMPARE(options.method, detail);
}

// limitOptions() adds the URL and METHOD after these options. In rows with an error text the two
// numbers are placeholders and are not compared.
void TestToolArgs::limitOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QString>("error"); // empty: accepted

    // 0 is what both fields hold when the option isn't given.
    QTest::newRow("none") << QStringList{} << 0 << qint64(0) << QString();
    QTest::newRow("decimal seconds") << QStringList{QStringLiteral("--timeout"), QStringLiteral("2.5")} << 2500 << qint64(0) << QString();
    // 0.0004 s is 0.4 ms, which must become 1 and not 0, because 0 would read as no timeout given.
    QTest::newRow("joined") << QStringList{QStringLiteral("--timeout=0.0004"), QStringLiteral("--max-size=4096")} << 1 << qint64(4096)
                            << QString();
    // Past 32 bits, so the size has to be kept in a qint64 all the way.
    QTest::newRow("big size") << QStringList{QStringLiteral("--max-size"), QStringLiteral("5000000000")} << 0 << qint64(5000000000LL)
                              << QString();
    QTest::newRow("zero timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("0")} << 0 << qint64(0)
                                  << "--timeout needs a positive number of seconds";
    QTest::newRow("words") << QStringList{QStringLiteral("--timeout"), QStringLiteral("soon")} << 0 << qint64(0) << "(got \"soon\")";
    // 1e12 s is 1e15 ms, far more than the int that holds the timeout can take.
    QTest::newRow("too long") << QStringList{QStringLiteral("--timeout"), QStringLiteral("1e12")} << 0 << qint64(0) << "--timeout";
    QTest::newRow("size with unit") << QStringList{QStringLiteral("--max-size"), QStringLiteral("10MB")} << 0 << qint64(0)
                                    << "--max-size needs a positive whole number of bytes";
    QTest::newRow("negative size") << QStringList{QStringLiteral("--max-size=-1")} << 0 << qint64(0) << "--max-size";
    // The next word is the value, even when it is the URL.
    QTest::newRow("URL taken for the value") << QStringList{QStringLiteral("--max-size")} << 0 << qint64(0)
                                             << "(got \"http://127.0.0.1:1/RPC2\")";
    // Matching on the start of the word alone would accept this as --timeout.
    QTest::newRow("lookalike") << QStringList{QStringLiteral("--timeouts=1")} << 0 << qint64(0) << "unknown option --timeouts=1";
}

void TestToolArgs::limitOptions()
{
    QFETCH(QStringList, options);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, maxSize);
    QFETCH(QString, error);

    TolvexCall::Options parsed;
    QString reason;
    const bool ok = TolvexCall::parseCommandLine(options + QStringList{QStringLiteral("http://127.0.0.1:1/RPC2"), QStringLiteral("m")},
                                                 &parsed, &reason);
    // A non-empty text marks a row that must be refused; the checks on the two limits are then
    // skipped.
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(reason.contains(error), qPrintable(reason));
        return;
    }
    QVERIFY2(ok, qPrintable(reason));
    QCOMPARE(parsed.timeoutMs, timeoutMs);
    QCOMPARE(parsed.maxSize, maxSize);
}

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

void TestToolArgs::headerOptions_data()
{
    QTest::addColumn<QStringList>("options");
    // The alias is needed here and in QFETCH: the comma inside QPair<...> would split a macro
    // argument in two.
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<bool>("compressed");
    const QString h = QStringLiteral("--header");
    QTest::newRow("none") << QStringList{} << HeaderList{} << false;
    // Space around the name and around the value is trimmed, but the two spaces inside the value
    // stay.
    QTest::newRow("spaces around") << QStringList{h, QStringLiteral("  X-A :  one two  ")} << HeaderList{{"X-A", "one two"}} << false;
    QTest::newRow("no space") << QStringList{h, QStringLiteral("X-A:1")} << HeaderList{{"X-A", "1"}} << false;
    // The split is at the first colon, so later ones belong to the value.
    QTest::newRow("colon in the value") << QStringList{QStringLiteral("--header=X-Url: http://h:1/")}
                                        << HeaderList{{"X-Url", "http://h:1/"}} << false;
    // Headers keep the order of the command line, B before A, and an option between them doesn't
    // disturb it.
    QTest::newRow("in order, with --compressed") << QStringList{h, QStringLiteral("B: 2"), QStringLiteral("--compressed"), h,
                                                                QStringLiteral("A: 1")}
                                                 << HeaderList{{"B", "2"}, {"A", "1"}} << true;
    // The value is stored as UTF-8 bytes: U+00EB becomes C3 AB.
    QTest::newRow("UTF-8 value") << QStringList{h, QStringLiteral("X-Name: Zo\u00eb")} << HeaderList{{"X-Name", "Zo\xc3\xab"}} << false;
}

void TestToolArgs::headerOptions()
{
    QFETCH(QStringList, options);
    QFETCH(HeaderList, headers);
    QFETCH(bool, compressed);
    TolvexCall::Options parsed;
    QString reason;
    // Every row here must be accepted, so a refusal fails at once with the parser's reason.
    QVERIFY2(TolvexCall::parseCommandLine(options + QStringList{QStringLiteral("http://127.0.0.1:1/RPC2"), QStringLiteral("m")},
                                          &parsed, &reason),
             qPrintable(reason));
    QCOMPARE(parsed.headers, headers);
    QCOMPARE(parsed.compressed, compressed);
}

// The main function uses QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestToolArgs)
#include "tst_toolargs.moc"
