// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// tolvex-call as a user runs it: exit status, standard output and standard error.
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <algorithm>

namespace {

// Starts the built tolvex-call as a child process and compares what comes back with literal
// expectations, mostly held in data rows. initTestCase() starts a demo server, reads its port and
// stores the address in m_url, which the call tests and the example programs need;
// cleanupTestCase() stops the server. Tests that only need arguments and standard input go through
// run(), which collects the outcome in a Run. Tests that need a shell, a pseudo-terminal or
// another program drive a QProcess of their own. The tool's statuses are 0 for success, 1 for a
// fault and 2 for a usage error.
struct Run
{
    // Stays -1 when the tool did not exit normally, a value that no row expects, so a crash cannot
    // pass for an expected failure.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};


// Builds the exact bytes --print-request should write. The method and params go in as given, so
// the caller escapes them: a method "m<" has to be passed as "m&lt;". params is a run of param()
// results.
QByteArray requestDocument(const QByteArray &method, const QByteArray &params)
{
    QByteArray document = "<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>" + method + "</methodName>\r\n";
    // A call without parameters has no params element at all, not an empty one.
    if (!params.isEmpty())
        document += "<params>\r\n" + params + "</params>\r\n";
    return document + "</methodCall>\r\n";
}

// The value must bring its own line end, as in "<value><int>2</int></value>\r\n", because the
// closing tag follows it directly.
QByteArray param(const QByteArray &value)
{
    return "<param>\r\n" + value + "</param>\r\n";
}

// Wraps complete param elements in a response for --parse-response. The text is inserted
// unescaped, which lets rows pass malformed or unknown values; an empty argument gives an empty
// params element, which the tool prints as [].
QByteArray messageDocument(const QByteArray &values)
{
    return "<?xml version=\"1.0\"?><methodResponse><params>" + values + "</params></methodResponse>";
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase() before and
// cleanupTestCase() after them. A slot whose name ends in _data is not a test but fills the table
// for the slot of the same name, which then runs once per row.
class TestTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void usageErrors_data();
    void usageErrors();
    void invalidUtf8Argument();
    void helpAndVersion();

    void printRequest_data();
    void printRequest();

    void parseResponse_data();
    void parseResponse();
    void parseResponseInputs_data();
    void parseResponseInputs();
    void nestingBound();
    void parseResponseWithExtensions();

    void calls_data();
    void calls();
    void largerResult_data();
    void multicallWholeBatchFault();
    void largerResult();
    void noIndicatorWithoutTerminal();
    void indicatorOnTerminal();
    void bytesOnTerminal();
    void exampleApplication_data();
    void exampleApplication();
    void examples_data();
    void examples();

private:
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray());

    // Runs from initTestCase() to cleanupTestCase(), so the tests share one server process and
    // whatever state it keeps.
    QProcess m_server;
    // Empty until initTestCase() has read the server's port; the data rows write "URL" instead and
    // calls() puts this in.
    QString m_url;
};

// Runs the tool to its end with the given standard input and returns the outcome. Failures to
// start or finish end the whole test program through qFatal(), because QVERIFY returns without a
// value and so cannot be used in a function that returns a Run.
Run TestTool::run(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(TOLVEX_CALL_PATH), arguments);
    if (!process.waitForStarted(10000))
        qFatal("cannot start tolvex-call: %s", qPrintable(process.errorString()));
    process.write(input);
    // Gives the tool end of file once the input is written. Without it, --parse-response reading
    // standard input would wait for more until the time limit below.
    process.closeWriteChannel();
    // While it waits, QProcess also collects both output channels, so a large result cannot fill a
    // pipe and block the tool.
    if (!process.waitForFinished(60000))
        qFatal("tolvex-call did not finish");
    Run result;
    // exitCode() means nothing after a crash, so it is read only when the process exited normally.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestTool::initTestCase()
{
    // Passes the server's error output on to that of the test program, where it helps to explain a
    // failing call; standard output stays readable here for the port.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral(TOLVEX_TEST_PYTHON), {QStringLiteral(TOLVEX_DEMO_SERVER), QStringLiteral("0")});
    QVERIFY2(m_server.waitForStarted(10000), qPrintable(m_server.errorString()));
    // One read may bring only part of the line, so this waits until a complete line is there.
    // Reading earlier could cut a port such as 45123 short to 45.
    while (!m_server.canReadLine())
        QVERIFY2(m_server.waitForReadyRead(10000), "the demo server printed no port");
    const int port = m_server.readLine().trimmed().toInt();
    // toInt() gives 0 for text that is not a number, so this also catches an unexpected first
    // line.
    QVERIFY(port > 0);
    m_url = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(port);
}

void TestTool::cleanupTestCase()
{
    // Asks the server to stop, and kills it only if it is still running after five seconds. The
    // second wait lets QProcess see the end before it is destroyed.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// Command lines the tool must refuse by itself. problem is a fragment that has to occur in the
// message, so the wording around it may change freely.
void TestTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    // The rows have to fail before a connection is tried: a call that gets as far as the network
    // and fails there exits with 1, not with the 2 that usageErrors() wants.
    const QString url = QStringLiteral("http://127.0.0.1:1/RPC2");
    const QString m = QStringLiteral("m");
    // Puts a single ARG after a valid URL and METHOD, so the argument alone is at fault and the
    // message calls it ARG 1.
    auto call = [&](const QString &arg) { return QStringList{url, m, arg}; };

    QTest::newRow("no arguments") << QStringList{} << "missing URL and METHOD";
    QTest::newRow("no method") << QStringList{url} << "missing METHOD";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--verbose"), url, m} << "unknown option --verbose";
    QTest::newRow("user agent without value") << QStringList{QStringLiteral("--user-agent")} << "needs a value";
    QTest::newRow("not a URL") << QStringList{QStringLiteral("localhost:8000"), m} << "not an absolute URL";
    QTest::newRow("empty method") << QStringList{url, QString()} << "METHOD is empty";
    QTest::newRow("both modes") << QStringList{QStringLiteral("--print-request"), QStringLiteral("--parse-response")}
                                << "cannot be combined";
    QTest::newRow("print request typed")
        << QStringList{QStringLiteral("--print-request"), QStringLiteral("--typed"), m} << "--typed cannot be used";
    QTest::newRow("parse response two files")
        << QStringList{QStringLiteral("--parse-response"), QStringLiteral("a"), QStringLiteral("b")} << "at most one FILE";
    QTest::newRow("parse response missing file")
        << QStringList{QStringLiteral("--parse-response"), QStringLiteral(TOLVEX_TEST_DATA_DIR "/data/absent.xml")}
        << "cannot open";
    QTest::newRow("int:abc") << call(QStringLiteral("int:abc")) << "ARG 1: int:abc is not a decimal integer";
    // 99999999999 is a decimal integer but lies above 2147483647, the largest value of an XML-RPC
    // int, so the message is about the range and not the syntax.
    QTest::newRow("int:99999999999") << call(QStringLiteral("int:99999999999")) << "32-bit";
    QTest::newRow("double:x") << call(QStringLiteral("double:x")) << "ARG 1: double:x";
    QTest::newRow("bool:maybe") << call(QStringLiteral("bool:maybe")) << "ARG 1: bool:maybe";
    QTest::newRow("datetime:garbage") << call(QStringLiteral("datetime:garbage")) << "ARG 1: datetime:garbage";
    QTest::newRow("base64 alphabet") << call(QStringLiteral("base64:A*E=")) << "ARG 1: base64:A*E=";
    QTest::newRow("null") << call(QStringLiteral("null")) << "ARG 1: JSON null";
    // Null is refused at depth too, here inside an array inside a struct.
    QTest::newRow("nested null") << call(QStringLiteral("{\"a\": [null]}")) << "JSON null";
    // ARG numbers count from 1 after METHOD, and the first argument is valid here, so the message
    // must point at the second.
    QTest::newRow("second ARG") << QStringList{url, m, QStringLiteral("1"), QStringLiteral("bool:2")} << "ARG 2: bool:2";
    const QString header = QStringLiteral("--header");
    QTest::newRow("header without colon") << QStringList{header, QStringLiteral("X-A 1"), url, m} << "needs 'Name: value'";
    QTest::newRow("header without value") << QStringList{header, QStringLiteral("X-A:"), url, m} << "needs 'Name: value'";
    QTest::newRow("header without name") << QStringList{header, QStringLiteral(": 1"), url, m} << "needs 'Name: value'";
    QTest::newRow("header name") << QStringList{header, QStringLiteral("X A: 1"), url, m} << "is not a header name";
    // A line break within the value would start a second header line, X-B, in the HTTP request.
    QTest::newRow("header control character") << QStringList{QStringLiteral("--header=X-A: 1\r\nX-B: 2"), url, m}
                                              << "must not contain control characters";
    // Header names are compared without regard to case, so the lower-case spelling is refused as
    // well, and the message repeats it as typed.
    QTest::newRow("header the call sets") << QStringList{header, QStringLiteral("content-length: 5"), url, m}
                                          << "--header content-length cannot be given";
    QTest::newRow("header missing") << QStringList{header} << "option --header needs a value";
    QTest::newRow("print request header") << QStringList{QStringLiteral("--print-request"), header, QStringLiteral("X-A: 1"), m}
                                          << "--header cannot be used";
    QTest::newRow("parse response compressed") << QStringList{QStringLiteral("--parse-response"), QStringLiteral("--compressed")}
                                               << "--compressed cannot be used";
    // The value 5 itself is fine; the i8 and nil types are extensions to XML-RPC and must be asked
    // for.
    QTest::newRow("i8 without --extensions") << call(QStringLiteral("i8:5")) << "ARG 1: i8:5 needs --extensions";
    QTest::newRow("nil without --extensions") << call(QStringLiteral("nil:")) << "ARG 1: nil: needs --extensions";
    const QString multicall = QStringLiteral("--multicall");
    QTest::newRow("multicall without CALLS") << QStringList{multicall, url} << "missing CALLS";
    QTest::newRow("multicall, CALLS not pairs") << QStringList{multicall, url, QStringLiteral("[\"add\"]")}
                                                << "CALLS item 1 is not a";
    // Inside CALLS, the message names both the call and the argument within that call, each
    // counted from 1.
    QTest::newRow("multicall, null without --extensions")
        << QStringList{multicall, url, QStringLiteral("[[\"m\", [null]]]")} << "CALLS item 1, ARG 1: JSON null";
    QTest::newRow("multicall, more arguments") << QStringList{multicall, url, QStringLiteral("[]"), m}
                                               << "one CALLS argument";
    QTest::newRow("multicall and print request")
        << QStringList{multicall, QStringLiteral("--print-request"), m} << "--multicall cannot be combined";
}

// A refused command line gives status 2, nothing on standard output, so that a pipe receives no
// half result, and a message that starts with the program's name.
void TestTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromUtf8(r.err).contains(problem), r.err.constData());
    QVERIFY2(r.err.startsWith("tolvex-call: "), r.err.constData());
}

void TestTool::invalidUtf8Argument()
{
    // Arguments that are not text in the locale's encoding are refused, not mangled.
    QProcess process;
    // A shell makes the bad argument, because QProcess encodes its arguments from QString and
    // cannot carry a lone byte 0xFF, which is what printf makes of \377 and which never occurs in
    // UTF-8. $0 is the tool's path, given after the script, and exec lets the tool replace the
    // shell, so the status read below is the tool's own. The bytes come third, after
    // --print-request and m.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --print-request m \"$(printf 'a\\377')\""),
                   QStringLiteral(TOLVEX_CALL_PATH)});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().contains("argument 3 is not valid"));
}

// Help and version were asked for, so they go to standard output with status 0, unlike the usage
// messages.
void TestTool::helpAndVersion()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains("tolvex-call --print-request [--extensions] METHOD [ARG...]"));
    QVERIFY(help.out.contains("tolvex-call [OPTIONS] --multicall URL CALLS"));
    QCOMPARE(help.err, QByteArray());

    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The version is joined in at compile time and the entire output is compared, so extra text on
    // this line breaks the test.
    QCOMPARE(version.out, QByteArray("tolvex-call " TOLVEX_VERSION "\n"));
}

// Expected requests are compared byte for byte, line ends included; a harmless change to the
// layout still needs these rows updated.
void TestTool::printRequest_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("no arguments") << QStringList{QStringLiteral("system.listMethods")}
                                  << QByteArray("<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n"
                                                "<methodName>system.listMethods</methodName>\r\n</methodCall>\r\n");
    QTest::newRow("parameters in order")
        << QStringList{QStringLiteral("add"), QStringLiteral("2"), QStringLiteral("3")}
        << requestDocument("add", param("<value><int>2</int></value>\r\n") + param("<value><int>3</int></value>\r\n"));

    // One ARG each: how every form goes out on the wire.
    struct Form { const char *arg; QByteArray value; };
    // A prefix sets the type; without one the argument is read as JSON, and what is not JSON is
    // taken as a string, like "plain text". 2147483648 is one above the int range and goes out as
    // a double. Only the first prefix counts, so "string:int:5" is the text "int:5", and "--x"
    // after METHOD is no option. CDATA cannot contain "]]>", so "a]]>b" is split into a section
    // ending in "]]" and one starting with ">". Struct members come out sorted by name, and names
    // are escaped instead of put in CDATA.
    const Form forms[] = {
        {"int:42", "<value><int>42</int></value>\r\n"},
        {"-5", "<value><int>-5</int></value>\r\n"},
        {"double:2", "<value><double>2</double></value>\r\n"},
        {"0.1", "<value><double>0.1</double></value>\r\n"},
        {"2147483648", "<value><double>2147483648</double></value>\r\n"},
        {"bool:1", "<value><boolean>1</boolean></value>\r\n"},
        {"false", "<value><boolean>0</boolean></value>\r\n"},
        {"string:", "<value><string><![CDATA[]]></string></value>\r\n"},
        {"string:int:5", "<value><string><![CDATA[int:5]]></string></value>\r\n"},
        {"\"a]]>b\"", "<value><string><![CDATA[a]]]]><![CDATA[>b]]></string></value>\r\n"},
        {"plain text", "<value><string><![CDATA[plain text]]></string></value>\r\n"},
        {"--x", "<value><string><![CDATA[--x]]></string></value>\r\n"},
        {"base64:AAH/", "<value><base64>AAH/</base64></value>\r\n"},
        {"datetime:1998-07-17T14:08:55Z", "<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601></value>\r\n"},
        {"datetime:1998-07-17T14:08:55-05:30",
         "<value><dateTime.iso8601>1998-07-17T14:08:55-05:30</dateTime.iso8601></value>\r\n"},
        {"datetime:1998-07-17T14:08:55", "<value><dateTime.iso8601>1998-07-17T14:08:55</dateTime.iso8601></value>\r\n"},
        {"[1, \"x\"]", "<value><array><data>\r\n<value><int>1</int></value>\r\n"
                       "<value><string><![CDATA[x]]></string></value>\r\n</data></array></value>\r\n"},
        {"{\"b\": 2, \"a&\": true}", "<value><struct>\r\n<member>\r\n<name>a&amp;</name>\r\n"
                                    "<value><boolean>1</boolean></value>\r\n</member>\r\n<member>\r\n<name>b</name>\r\n"
                                    "<value><int>2</int></value>\r\n</member>\r\n</struct></value>\r\n"},
    };
    // The argument itself names the row, so a failure shows which form broke and a single form can
    // be run by its name.
    for (const Form &form : forms)
        QTest::newRow(form.arg) << QStringList{QStringLiteral("m"), QString::fromUtf8(form.arg)}
                                << requestDocument("m", param(form.value));

    // With --extensions, null becomes nil, and integers beyond 32 bits become i8 instead of
    // double. The first i8 is the smallest 64-bit value. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so it arrives intact only if the JSON number is never turned into a
    // double on the way.
    QTest::newRow("extensions")
        << QStringList{QStringLiteral("--extensions"), QStringLiteral("m"), QStringLiteral("nil:"),
                       QStringLiteral("i8:-9223372036854775808"), QStringLiteral("[null, 9007199254740993]")}
        << requestDocument("m", param("<value><nil/></value>\r\n")
                                    + param("<value><i8>-9223372036854775808</i8></value>\r\n")
                                    + param("<value><array><data>\r\n<value><nil/></value>\r\n"
                                            "<value><i8>9007199254740993</i8></value>\r\n</data></array></value>\r\n"));
    // The expected bytes are written out as escapes, C3 A9 for the e with acute accent and E2 82
    // AC for the euro sign, so they do not depend on the encoding of the source.
    QTest::newRow("UTF-8 string") << QStringList{QStringLiteral("m"), QStringLiteral("string:\u00e9\u20ac")}
                                  << requestDocument("m", param("<value><string><![CDATA[\xc3\xa9\xe2\x82\xac]]>"
                                                                "</string></value>\r\n"));
    // The method name stands outside CDATA, so its "<" has to go out as "&lt;" while the accented
    // letter stays plain UTF-8.
    QTest::newRow("non-ASCII method") << QStringList{QStringLiteral("m\u00e9<")}
                                      << requestDocument("m\xc3\xa9&lt;", QByteArray());
}

// Needs no URL and no server, as the request is only printed. Standard error is compared first, so
// a refused argument shows up as the tool's own message and not as a missing document.
void TestTool::printRequest()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, document);
    const Run r = run(QStringList{QStringLiteral("--print-request")} + arguments);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, document);
}

void TestTool::parseResponse_data()
{
    QTest::addColumn<QString>("fixture"); // a file in data/, or empty for the input column
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err"); // a regular expression matched against all of standard error

    // Read by the next two rows, which differ only in --typed, so their results can be compared
    // value by value.
    const QString types = QStringLiteral("message-types.xml");
    QTest::newRow("every type, plain")
        << types << QByteArray() << false << 0
        << QByteArray("[42,-7,0.1,3.141592653589793,-2.5e-300,true,\"h\xc3\xa9llo <\\\"&>\\t\\\\\",\"  \",\"AAH/\","
                      "\"1998-07-17T14:08:55\",\"1998-07-17T14:08:55+02:00\",[1,\"a\",[]],{\"a\":false,\"b\":2}]\n")
        << "";
    // Typed output wraps a value in an object whose key is its type. That separates what looks
    // alike in plain output, where base64 data and date-times are strings like others.
    QTest::newRow("every type, typed")
        << types << QByteArray() << true << 0
        << QByteArray("[{\"int\":42},{\"int\":-7},{\"double\":0.1},{\"double\":3.141592653589793},{\"double\":-2.5e-300},"
                      "{\"boolean\":true},{\"string\":\"h\xc3\xa9llo <\\\"&>\\t\\\\\"},{\"string\":\"  \"},"
                      "{\"base64\":\"AAH/\"},{\"dateTime\":\"1998-07-17T14:08:55\"},"
                      "{\"dateTime\":\"1998-07-17T14:08:55+02:00\"},"
                      "{\"array\":[{\"int\":1},{\"string\":\"a\"},{\"array\":[]}]},"
                      "{\"struct\":{\"a\":{\"boolean\":false},\"b\":{\"int\":2}}}]\n")
        << "";
    QTest::newRow("no values") << QString() << messageDocument("") << false << 0 << QByteArray("[]\n") << "";
    // A double of 2 prints without a fraction, so the key is all that tells it from an int.
    QTest::newRow("integral double stays a double when typed")
        << QString() << messageDocument("<param><value><double>2</double></value></param>") << true << 0
        << QByteArray("[{\"double\":2}]\n") << "";
    // XML-RPC defines a value without a type element as a string.
    QTest::newRow("untyped value reads as a string")
        << QString() << messageDocument("<param><value>abc</value></param>") << true << 0
        << QByteArray("[{\"string\":\"abc\"}]\n") << "";
    // One undecodable value costs neither the rest of the response nor the status: it becomes
    // null, the int after it is still decoded, and the tool exits with 0. The anchors ^ and $
    // allow the one warning and nothing else.
    QTest::newRow("undecodable value is null, with the library's warning")
        << QString() << messageDocument("<param><value><nil/></value></param><param><value><i4>1</i4></value></param>")
        << true << 0 << QByteArray("[null,{\"int\":1}]\n")
        << "^orvo\\.tolvexclient: Cannot demarshal unknown type \"nil\"\n$";
    QTest::newRow("invalid date-time text")
        << QString() << messageDocument("<param><value><dateTime.iso8601>soon</dateTime.iso8601></value></param>")
        << true << 0 << QByteArray("[null]\n")
        << "^orvo\\.tolvexclient: Cannot demarshal malformed value of type \"datetime.iso8601\" \"soon\"\n$";

    // A fault leaves standard output empty and goes to standard error as "fault CODE: TEXT", with
    // status 1.
    QTest::newRow("server fault") << QStringLiteral("fault.xml") << QByteArray() << false << 1 << QByteArray()
                                  << "^fault 4: Too many parameters\\.\n$";
    // The line break in the fault string becomes a space, so that a fault always takes one line
    // and scripts can read it as such.
    QTest::newRow("fault text on one line")
        << QString()
        << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>-3</int>"
                      "</value></member><member><name>faultString</name><value><string>two\nlines</string></value>"
                      "</member></struct></value></fault></methodResponse>")
        << false << 1 << QByteArray() << "^fault -3: two lines\n$";
    // Text that cannot be parsed is reported with code -1 and the line and column; the parser's
    // own wording is left open by the pattern.
    QTest::newRow("not well-formed") << QString() << QByteArray("<methodResponse><params>") << false << 1
                                     << QByteArray() << "^fault -1: Received invalid XML markup: .+ at \\d+:\\d+\n$";
    QTest::newRow("empty body") << QString() << QByteArray() << false << 1 << QByteArray()
                                << "^fault -1: Received invalid XML markup: .* at \\d+:\\d+\n$";
    // The document is well-formed and the declared entity is never used, so the DOCTYPE alone must
    // be what gets it refused.
    QTest::newRow("DTD refused")
        << QString() << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE methodResponse [<!ENTITY e \"x\">]>"
                                   "<methodResponse><params/></methodResponse>")
        << false << 1 << QByteArray() << "^fault -1: Received invalid XML markup: .* at \\d+:\\d+\n$";
    // Well-formed XML that is no XML-RPC response has a code of its own, 1 instead of -1. --typed
    // changes nothing here, since faults are not printed as values.
    QTest::newRow("neither message nor fault")
        << QString() << QByteArray("<methodResponse><result/></methodResponse>") << true << 1 << QByteArray()
        << "^fault 1: Unknown type of XML markup received\n$";
}

void TestTool::parseResponse()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, input);
    QFETCH(bool, typed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);

    QStringList arguments{QStringLiteral("--parse-response")};
    if (typed)
        arguments << QStringLiteral("--typed");
    // With a fixture the tool gets a file name and empty standard input; without one it gets no
    // FILE and reads the input column. An empty body is therefore a row with both columns empty.
    if (!fixture.isEmpty())
        arguments << QStringLiteral(TOLVEX_TEST_DATA_DIR "/data/") + fixture;
    const Run r = run(arguments, input);
    // Comes before the comparison of the output and prints the actual text, since the message
    // usually explains why the other two differ.
    QVERIFY2(QRegularExpression(err).match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
}

void TestTool::parseResponseInputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("viaStdin");

    const QString file = QStringLiteral(TOLVEX_TEST_DATA_DIR "/data/fault.xml");
    QTest::newRow("FILE") << QStringList{file} << false;
    QTest::newRow("no FILE") << QStringList{} << true;
    QTest::newRow("-") << QStringList{QStringLiteral("-")} << true;
    // "--" ends the options, and the file name after it must still be accepted.
    QTest::newRow("FILE after --") << QStringList{QStringLiteral("--"), file} << false;
}

void TestTool::parseResponseInputs()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, viaStdin);
    QFile fixture(QStringLiteral(TOLVEX_TEST_DATA_DIR "/data/fault.xml"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // When a FILE is named, standard input holds a different document. If the tool read that one
    // by mistake, the fault text would not match.
    const Run r = run(QStringList{QStringLiteral("--parse-response")} + arguments,
                      viaStdin ? fixture.readAll() : QByteArray("<not read/>"));
    QCOMPARE(r.err, QByteArray("fault 4: Too many parameters.\n"));
    QCOMPARE(r.exitCode, 1);
}

void TestTool::parseResponseWithExtensions()
{
    // messageDocument() declares no namespace for the ex prefix, and the value must still be read
    // as an i8. The number is 2^53 + 1 and would come out as 9007199254740992 if it passed through
    // a double.
    const QByteArray document = messageDocument("<param><value><nil/></value></param>"
                                                "<param><value><ex:i8>9007199254740993</ex:i8></value></param>");
    const Run typed = run({QStringLiteral("--parse-response"), QStringLiteral("--extensions"), QStringLiteral("--typed")},
                          document);
    QCOMPARE(typed.err, QByteArray());
    // Typed output shows a decoded nil as {"nil":null}, while a value that could not be decoded is
    // a bare null. In plain output the two look the same, so only the empty standard error tells
    // them apart there.
    QCOMPARE(typed.out, QByteArray("[{\"nil\":null},{\"i8\":9007199254740993}]\n"));
    QCOMPARE(typed.exitCode, 0);
    const Run plain = run({QStringLiteral("--parse-response"), QStringLiteral("--extensions")}, document);
    QCOMPARE(plain.out, QByteArray("[null,9007199254740993]\n"));
}

void TestTool::nestingBound()
{
    // Past the bound the value is undecodable: null, with a warning, and no crash.
    const int depth = 300;
    QByteArray value = "<value><int>1</int></value>";
    // Each round puts one more array around the value, so the 1 ends up inside 300 arrays.
    for (int i = 0; i < depth; ++i)
        value = "<value><array><data>" + value + "</data></array></value>";
    const Run r = run({QStringLiteral("--parse-response")}, messageDocument("<param>" + value + "</param>"));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("null"), r.out.left(200).constData());
    // The innermost value must be gone, not moved up to a shallower level. Brackets and null
    // contain no 1, so a plain search is enough.
    QVERIFY(!r.out.contains("1"));
    QVERIFY2(r.err.startsWith("orvo.tolvexclient: "), r.err.constData());
}

// Calls to the demo server. calls() replaces an argument that is exactly "URL" or "CLOSED", so
// neither word can serve as an ordinary argument in these rows.
void TestTool::calls_data()
{
    QTest::addColumn<QStringList>("arguments"); // "URL" stands for the demo server's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err"); // a regular expression matched against all of standard error

    const QString u = QStringLiteral("URL");
    QTest::newRow("add ints") << QStringList{u, QStringLiteral("add"), QStringLiteral("2"), QStringLiteral("3")} << 0
                              << QByteArray("[5]\n") << "^$";
    // 0.1 + 0.2 is not exactly 0.3 in binary floating point. Getting 0.30000000000000004 shows
    // that the sum came back in full precision and was not rounded for display.
    QTest::newRow("add doubles") << QStringList{u, QStringLiteral("add"), QStringLiteral("0.1"), QStringLiteral("double:0.2")}
                                 << 0 << QByteArray("[0.30000000000000004]\n") << "^$";
    QTest::newRow("echo struct")
        << QStringList{u, QStringLiteral("echo"), QStringLiteral("{\"name\": \"Ada\", \"langs\": [\"en\", \"fr\"], \"born\": 1815}")}
        << 0 << QByteArray("[{\"born\":1815,\"langs\":[\"en\",\"fr\"],\"name\":\"Ada\"}]\n") << "^$";
    // Given several arguments, echo returns them as one array, hence the single outer value.
    // "string:-5" stays a string on both legs although it looks like a number.
    QTest::newRow("echo typed")
        << QStringList{QStringLiteral("--typed"), u, QStringLiteral("echo"), QStringLiteral("string:-5"),
                       QStringLiteral("base64:AAH/"), QStringLiteral("datetime:1998-07-17T14:08:55Z"), QStringLiteral("bool:0")}
        << 0
        << QByteArray("[{\"array\":[{\"string\":\"-5\"},{\"base64\":\"AAH/\"},{\"dateTime\":\"1998-07-17T14:08:55Z\"},"
                      "{\"boolean\":false}]}]\n")
        << "^$";
    // The text contains the end mark of a CDATA section, so it survives only if the request splits
    // the section correctly.
    QTest::newRow("echo unicode") << QStringList{u, QStringLiteral("echo"), QStringLiteral("\u00e9 <&> ]]> \u20ac")} << 0
                                  << QByteArray("[\"\xc3\xa9 <&> ]]> \xe2\x82\xac\"]\n") << "^$";
    QTest::newRow("default user agent") << QStringList{u, QStringLiteral("user_agent")} << 0
                                        << QByteArray("[\"Vanta XMLRPC resources\"]\n") << "^$";
    QTest::newRow("user agent") << QStringList{QStringLiteral("--user-agent"), QStringLiteral("tolvex-test/1"), u,
                                               QStringLiteral("user_agent")}
                                << 0 << QByteArray("[\"tolvex-test/1\"]\n") << "^$";
    // --digest merely permits authentication; a server that does not ask for it must be called as
    // usual.
    QTest::newRow("digest, server asks for none") << QStringList{QStringLiteral("--digest"), u, QStringLiteral("add"),
                                                                 QStringLiteral("1"), QStringLiteral("2")}
                                                  << 0 << QByteArray("[3]\n") << "^$";
    QTest::newRow("server fault") << QStringList{u, QStringLiteral("fail")} << 1 << QByteArray()
                                  << "^fault 42: the demo server was asked to fail\n$";
    QTest::newRow("unknown method") << QStringList{u, QStringLiteral("nope")} << 1 << QByteArray()
                                    << "^fault 1: .*nope.*\n$";
    // The server sleeps for 1 s and the deadline is 0.3 s, so the tool must give up first, with
    // code 103 and the limit named in the message.
    QTest::newRow("deadline") << QStringList{QStringLiteral("--timeout"), QStringLiteral("0.3"), u, QStringLiteral("sleep"),
                                             QStringLiteral("1")}
                              << 1 << QByteArray() << "^fault 103: .*deadline of 0.3 s.*\n$";
    QTest::newRow("deadline not reached") << QStringList{QStringLiteral("--timeout=30"), u, QStringLiteral("add"), QStringLiteral("1"),
                                                         QStringLiteral("1")}
                                          << 0 << QByteArray("[2]\n") << "^$";
    QTest::newRow("response too large") << QStringList{QStringLiteral("--max-size"), QStringLiteral("1000"), u, QStringLiteral("big"),
                                                       QStringLiteral("500")}
                                        << 1 << QByteArray() << "^fault 109: .*1000 bytes allowed.*\n$";
    // Spaces around the value are dropped and the one between the words stays: "  two words "
    // arrives as "two words".
    QTest::newRow("header") << QStringList{QStringLiteral("--header"), QStringLiteral("X-Demo:  two words "), u,
                                           QStringLiteral("header"), QStringLiteral("X-Demo")}
                            << 0 << QByteArray("[\"two words\"]\n") << "^$";
    // Names that differ only in case are one header, and the last one given wins, so X-A is "3"
    // and not "1" or a joined list.
    QTest::newRow("headers, repeated") << QStringList{QStringLiteral("--header=X-A: 1"), QStringLiteral("--header=X-B: 2"),
                                                      QStringLiteral("--header=x-a: 3"), u, QStringLiteral("header"),
                                                      QStringLiteral("X-A")}
                                       << 0 << QByteArray("[\"3\"]\n") << "^$";
    QTest::newRow("header replaces the user agent") << QStringList{QStringLiteral("--header"), QStringLiteral("User-Agent: mine"),
                                                                   u, QStringLiteral("user_agent")}
                                                    << 0 << QByteArray("[\"mine\"]\n") << "^$";
    QTest::newRow("no Accept-Encoding by default") << QStringList{u, QStringLiteral("header"), QStringLiteral("Accept-Encoding")}
                                                   << 0 << QByteArray("[\"\"]\n") << "^$";
    QTest::newRow("compressed") << QStringList{QStringLiteral("--compressed"), u, QStringLiteral("header"),
                                               QStringLiteral("Accept-Encoding")}
                                << 0 << QByteArray("[\"gzip, deflate\"]\n") << "^$";
    QTest::newRow("compressed, inflated past the bound")
        << QStringList{QStringLiteral("--compressed"), QStringLiteral("--max-size"), QStringLiteral("20000"), u,
                       QStringLiteral("big"), QStringLiteral("500")}
        << 1 << QByteArray() << "^fault 109: .*20000 bytes allowed.*\n$";
    QTest::newRow("closed port") << QStringList{QStringLiteral("CLOSED"), QStringLiteral("add")} << 1 << QByteArray()
                                 << "^fault 101: .+\n$";

    const QString x = QStringLiteral("--extensions");
    QTest::newRow("nil, typed") << QStringList{x, QStringLiteral("--typed"), u, QStringLiteral("nothing")} << 0
                                << QByteArray("[{\"nil\":null}]\n") << "^$";
    // The inner array is what echo returned for two arguments; the outer one is the tool's list of
    // returned values.
    QTest::newRow("nil and i8 there and back")
        << QStringList{x, u, QStringLiteral("echo"), QStringLiteral("nil:"), QStringLiteral("i8:5")} << 0
        << QByteArray("[[null,5]]\n") << "^$";
    QTest::newRow("nil without --extensions") << QStringList{u, QStringLiteral("nothing")} << 0 << QByteArray("[null]\n")
                                              << "^orvo\\.tolvexclient: Cannot demarshal unknown type \"nil\"\n$";

    // One line per call on standard output; 0 only when every call returned values.
    const QString mc = QStringLiteral("--multicall");
    // Here faults go to standard output, in the place of the call that failed, so line n belongs
    // to call n. One fault is enough for status 1, and the line break in its text becomes a space
    // to keep the count of lines right.
    QTest::newRow("multicall, values and a fault")
        << QStringList{mc, u, QStringLiteral("[[\"add\", [2, 3]], [\"fail\", [\"no\\nway\"]], [\"echo\", [\"x\"]]]")} << 1
        << QByteArray("[5]\nfault 42: no way\n[\"x\"]\n") << "^$";
    QTest::newRow("multicall, every call answered, typed")
        << QStringList{QStringLiteral("--typed"), mc, u, QStringLiteral("[[\"add\", [2, 3]], [\"echo\", [1.5, true]]]")}
        << 0 << QByteArray("[{\"int\":5}]\n[{\"array\":[{\"double\":1.5},{\"boolean\":true}]}]\n") << "^$";
    // 5000000000 does not fit the 32 bits that Python's XML-RPC marshaller allows for an int, and
    // this fails the answer as a whole. The first two calls therefore report the same fault as the
    // third.
    QTest::newRow("multicall with extensions")
        << QStringList{x, mc, u, QStringLiteral("[[\"nothing\", []], [\"echo\", [null]], [\"add\", [1, 5000000000]]]")}
        << 1 << QByteArray("fault 1: <class 'OverflowError'>:int exceeds XML-RPC limits\n"
                           "fault 1: <class 'OverflowError'>:int exceeds XML-RPC limits\n"
                           "fault 1: <class 'OverflowError'>:int exceeds XML-RPC limits\n")
        << "^$";
    // The same first two calls without the large number: now both return nil and the status is 0.
    QTest::newRow("multicall with extensions, nil back")
        << QStringList{x, mc, u, QStringLiteral("[[\"nothing\", []], [\"echo\", [null]]]")} << 0
        << QByteArray("[null]\n[null]\n") << "^$";
}

void TestTool::calls()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);

    // Works on the row's own copy of the list, which QFETCH has made, so the table keeps its
    // placeholders.
    for (QString &argument : arguments) {
        if (argument == QLatin1String("URL")) {
            argument = m_url;
        } else if (argument == QLatin1String("CLOSED")) {
            // A port nothing listens on: take a free one and let it go.
            QTcpServer probe;
            // listen() without a port lets the system pick a free one. The probe is destroyed at
            // the end of this branch, before run() is reached, so by then the port is closed.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            argument = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(probe.serverPort());
        }
    }
    const Run r = run(arguments);
    QVERIFY2(QRegularExpression(err).match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
}

// A fault of the whole batch is every call's line.
void TestTool::multicallWholeBatchFault()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString closed = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(probe.serverPort());
    // The probe lives until the end of the function, so it has to be closed by hand before the
    // tool runs.
    probe.close();
    const Run r = run({QStringLiteral("--multicall"), closed, QStringLiteral("[[\"a\", []], [\"b\", [1]]]")});
    QCOMPARE(r.exitCode, 1);
    // Even a connection that fails is reported per call on standard output, whereas a single call
    // writes it to standard error.
    QCOMPARE(r.err, QByteArray());
    const QList<QByteArray> lines = r.out.split('\n');
    // Two lines make three parts, because the output ends with a line break and split() returns
    // the empty rest after it.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith("fault 101: "), r.out.constData());
    QCOMPARE(lines.at(1), lines.at(0));
    QCOMPARE(lines.at(2), QByteArray());
}

void TestTool::largerResult_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("plain") << QStringList{};
    // The demo server compresses answers of more than 1,400 bytes when asked.
    QTest::newRow("compressed") << QStringList{QStringLiteral("--compressed")};
}

// Fetches 500 records and checks the count and the last record, which shows that the response was
// neither cut short nor damaged, with or without compression.
void TestTool::largerResult()
{
    QFETCH(QStringList, options);
    const Run r = run(options + QStringList{m_url, QStringLiteral("big"), QStringLiteral("500")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.endsWith("]\n"));
    // The outer array holds the returned values, of which there is one: the list of records.
    const QJsonArray values = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(values.size(), 1);
    const QJsonArray items = values.at(0).toArray();
    QCOMPARE(items.size(), 500);
    const QJsonObject last = items.at(499).toObject();
    QCOMPARE(last.value(QLatin1String("name")).toString(), QStringLiteral("item 499"));
    QCOMPARE(last.value(QLatin1String("square")).toInt(), 499 * 499);
    // 499 / 7 has no finite decimal form, so this checks that the digits printed lead back to the
    // same number. QCOMPARE allows doubles a tiny relative difference.
    QCOMPARE(last.value(QLatin1String("ratio")).toDouble(), 499.0 / 7);
}

void TestTool::noIndicatorWithoutTerminal()
{
    // The call takes longer than the second after which indicatorOnTerminal() expects a waiting
    // line. Here standard error is a pipe, so nothing may be written to it.
    const Run r = run({m_url, QStringLiteral("sleep"), QStringLiteral("1.3")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("[1.3]\n"));
    QCOMPARE(r.err, QByteArray());
}

void TestTool::indicatorOnTerminal()
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs script(1) for a terminal");
    // script runs the command on a pseudo-terminal and copies what it writes.
    QProcess process;
    // Of script's options, q drops its own messages, e passes on the command's status, f flushes
    // at once and c gives the command; /dev/null takes the typescript file. The command goes
    // through a shell, hence the quotes around path and URL.
    process.start(script, {QStringLiteral("-qefc"),
                           QStringLiteral("'%1' '%2' sleep 1.6").arg(QStringLiteral(TOLVEX_CALL_PATH), m_url),
                           QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray terminal = process.readAllStandardOutput();
    // The call lasts 1.6 s, so the line must have been drawn at least once with a time of one
    // second and some tenths.
    QVERIFY2(terminal.contains("waiting for the server: 1."), terminal.constData());
    // Erased before the outcome is printed.
    const int erased = terminal.lastIndexOf("\r\033[K");
    QVERIFY(erased >= 0);
    // "\r" returns to the start of the line and ESC [K clears it to the end. After the last such
    // mark only the result may follow, its line break turned into "\r\n" by the terminal.
    QCOMPARE(terminal.mid(erased), QByteArray("\r\033[K[1.6]\r\n"));
}

// Past 1 MiB the waiting line counts what has come, of what the server announced.
void TestTool::bytesOnTerminal()
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs script(1) for a terminal");
    // A server of its own, started for this test, that announces a large response and sends it
    // slowly enough for the progress to be seen.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(TOLVEX_TEST_PYTHON), {QStringLiteral(TOLVEX_TEST_DATA_DIR "/slow_large_peer.py")});
    QVERIFY(peer.waitForStarted() && peer.waitForReadyRead(10000));
    const QString url = QStringLiteral("http://127.0.0.1:%1/RPC2").arg(peer.readLine().trimmed().toInt());
    QProcess process;
    // Only the result is sent to /dev/null, so the terminal receives just standard error. The
    // waiting line must appear all the same, which ties it to standard error and not to standard
    // output.
    process.start(script, {QStringLiteral("-qefc"),
                           QStringLiteral("'%1' '%2' m > /dev/null").arg(QStringLiteral(TOLVEX_CALL_PATH), url),
                           QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(30000));
    // The peer has served its one purpose once the tool is done. Waiting for its end keeps the
    // QProcess from being destroyed while the program still runs.
    peer.kill();
    peer.waitForFinished();
    QCOMPARE(process.exitCode(), 0);
    const QByteArray terminal = process.readAllStandardOutput();
    // The elapsed time is left open, as it varies from run to run; the two amounts are fixed by
    // what the peer sends.
    QVERIFY2(QRegularExpression(QStringLiteral("waiting for the server: \\d\\.\\d s, 1\\.5 MiB received of 3\\.0 MiB"))
                 .match(QString::fromLatin1(terminal)).hasMatch(),
             terminal.constData());
    // The last thing written is the erasure, so no remains of the waiting line stay on the
    // terminal.
    QVERIFY(terminal.endsWith("\r\033[K"));
}

void TestTool::exampleApplication_data()
{
    QTest::addColumn<QString>("example");
    QTest::addColumn<QByteArrayList>("lines"); // each somewhere in the output
    QTest::newRow("minimal") << "minimal" << QByteArrayList{"add(2, 3) returned 5", "echo(\"hello\") returned hello"};
    QTest::newRow("handle") << "handle" << QByteArrayList{"add(2, 3) returned 5\n", "echo(\"hello\") returned hello\n"};
    QTest::newRow("abort") << "abort"
                           << QByteArrayList{"aborted after 0.2 s: fault 113: call cancelled\n",
                                             "deadline of 0.4 s: fault 103: "};
    // Three lines in one entry must follow each other directly and in this order, which separate
    // entries would not demand.
    QTest::newRow("session") << "session"
                             << QByteArrayList{"header returned demo-key\nlogin returned welcome ada\nwhoami returned ada\n"};
}

// Runs an example program against the demo server and looks for the expected lines in its output.
// Other output may stand around them, unlike in examples(), which compares everything.
void TestTool::exampleApplication()
{
    QFETCH(QString, example);
    QFETCH(QByteArrayList, lines);
    QProcess process;
    // Puts both channels into one stream, so it does not matter to which of them an example
    // writes.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TOLVEX_EXAMPLE_DIR "/tolvex-example-") + example, {m_url});
    // Also false when the program could not be started, so a missing example fails here.
    QVERIFY(process.waitForFinished(30000));
    const QByteArray output = process.readAll();
    QCOMPARE(process.exitCode(), 0);
    for (const QByteArray &line : lines)
        QVERIFY2(output.contains(line), output.constData());
}

void TestTool::examples_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("output"); // all of it; the lines of concurrent calls in any order

    QTest::newRow("batch") << QStringLiteral(TOLVEX_EXAMPLE_DIR "/tolvex-example-batch")
                           << QByteArray("add(2, 3) returned 5\necho(\"hello\") returned hello\n"
                                         "fail() failed: fault 42: the demo server was asked to fail\n");
    QTest::newRow("extensions") << QStringLiteral(TOLVEX_EXAMPLE_DIR "/tolvex-example-extensions")
                                << QByteArray("add(i8 2, 3) returned 5\necho(nil) returned nil\n"
                                              "nothing() returned nil\n");
}

void TestTool::examples()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, output);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {m_url});
    QVERIFY(process.waitForFinished(30000));
    QByteArray all = process.readAll();
    // These calls run at the same time and may finish in a different order each time. The lines
    // are sorted before the comparison, which means the expected text of this row has to be in
    // sorted order too. The batch row is compared as it comes, so there the order counts.
    if (QTest::currentDataTag() == QByteArray("extensions")) {
        QList<QByteArray> lines = all.split('\n');
        // The last element is the empty rest after the final line break. Sorted along, it would
        // move to the front and put the break before the first line. split() returns at least one
        // element, so end() - 1 is valid even for empty output.
        std::sort(lines.begin(), lines.end() - 1);
        all = lines.join('\n');
    }
    QCOMPARE(all, output);
    QCOMPARE(process.exitCode(), 0);
}

// Creates a QCoreApplication, so the test needs no display. The moc output is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
