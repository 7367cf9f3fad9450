// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Result on a debug stream: every field, escaped, and the caller's stream state kept.
#include "query_p.h"

#include <QtTest/QtTest>

using Tolvex::QueryPrivate;
using Tolvex::Result;

// How Qt's debug stream opens a list: "QList(" from Qt 6 on.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#  define LIST_OPEN "QList("
#else
// Kept as a string literal so that it joins its neighbours inside QStringLiteral: the empty list's
// "data: " LIST_OPEN ")) " becomes "data: ()) " here and "data: QList()) " on Qt 6.
#  define LIST_OPEN "("
#endif

namespace {

// Turns a response body into a Result by testing for a fault first and then picking the matching
// parser. A body that is not well-formed XML only logs a warning; the document still goes on to
// the parsers, so the row fails at its comparison, if at all.
Result parsed(const QByteArray &body)
{
    QDomDocument document;
    if (!document.setContent(body, false))
        qWarning("not a document: %s", body.constData());
    return QueryPrivate::isFaultResponse(document) ? QueryPrivate::parseFaultResponse(document)
                                                   : QueryPrivate::parseMessageResponse(document);
}

// Both arguments are pasted in as markup. The code therefore brings its own type element, such as
// <int>4</int>, and the text must hold no bare < or &; quotes and line breaks are fine.
QByteArray fault(const QByteArray &code, const QByteArray &text)
{
    return "<methodResponse><fault><value><struct>"
           "<member><name>faultCode</name><value>" + code + "</value></member>"
           "<member><name>faultString</name><value><string>" + text + "</string></value></member>"
           "</struct></value></fault></methodResponse>";
}

QString written(const Result &result)
{
    QString text;
    // The temporary stream ends with this statement, so text is complete before it is returned.
    // Automatic spacing leaves one space after the Result, hence the space that ends each expected
    // string.
    QDebug(&text) << result;
    return text;
}

} // namespace

class TestResultDebug : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fields_data();
    void fields();
    void keepsTheCallersStream();
};

void TestResultDebug::fields_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty message") << QByteArray("<methodResponse><params/></methodResponse>")
        << QStringLiteral("Tolvex::Result(success: true, errorCode: -1, errorString: \"\", data: " LIST_OPEN ")) ");
    // Two params become a list of two in document order, each entry printed with its type:
    // <int>1</int> gives QVariant(int, 1).
    QTest::newRow("message") << QByteArray("<methodResponse><params>"
                                           "<param><value><int>1</int></value></param>"
                                           "<param><value><string>a</string></value></param>"
                                           "</params></methodResponse>")
        << QStringLiteral("Tolvex::Result(success: true, errorCode: -1, errorString: \"\", "
                          "data: " LIST_OPEN "QVariant(int, 1), QVariant(QString, \"a\"))) ");
    QTest::newRow("fault") << fault("<int>4</int>", "Too many parameters")
        << QStringLiteral("Tolvex::Result(success: false, errorCode: 4, errorString: \"Too many parameters\", "
                          "data: " LIST_OPEN ")) ");
    // A server's text cannot break the log line or end the quoted field early.
    QTest::newRow("fault text with a line break and quotes") << fault("<int>7</int>", "one\nline \"two\"")
        << QStringLiteral("Tolvex::Result(success: false, errorCode: 7, errorString: \"one\\nline \\\"two\\\"\", "
                          "data: " LIST_OPEN ")) ");
}

void TestResultDebug::fields()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    QCOMPARE(written(parsed(body)), expected);
}

void TestResultDebug::keepsTheCallersStream()
{
    const Result result = parsed(fault("<int>4</int>", "x"));
    QString text;
    // With quoting off, the fault text x prints bare, where the default stream would give "x".
    QDebug(&text).noquote() << "before" << result << "after";
    // noquote stays in force for the text, and the items around it stay spaced.
    QCOMPARE(text, QStringLiteral("before Tolvex::Result(success: false, errorCode: 4, errorString: x, "
                                  "data: " LIST_OPEN ")) after "));

    QString plain;
    // A default Result prints success: false with code -1, while an empty message prints true with
    // the same code.
    QDebug(&plain) << Result() << 1;
    QCOMPARE(plain, QStringLiteral("Tolvex::Result(success: false, errorCode: -1, errorString: \"\", "
                                   "data: " LIST_OPEN ")) 1 "));
}

QTEST_GUILESS_MAIN(TestResultDebug)
#include "tst_resultdebug.moc"
