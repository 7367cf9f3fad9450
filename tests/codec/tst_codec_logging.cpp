// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The logging category, and the warnings of the codec as an application sees them.
#include "codectest.h"

#include "query_p.h"

#include <QtTest/QtTest>

using Tolvex::QueryPrivate;
using Tolvex::Result;

// Checks which messages the codec's logging category lets through, and that filtering out warnings
// leaves the codec's results alone. exercise() drives the marshalling, call, demarshalling and
// fault code over input that makes each of them warn, and hands back the four results.
// warningsOff() runs it with warnings on and then off and compares the two outcomes. Filter rules
// hold for the whole process, so cleanup() drops them after each test.
class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void category();
    void filterRules();
    void warningsOff();
};

namespace {

// Every warning site of the codec, with the results around it.
struct Outcome
{
    QByteArray list;
    QByteArray call;
    QVariant decoded;
    Result fault;
};

Outcome exercise()
{
    Outcome outcome;
    // The int has a known type, so this list gives two warnings, for the qlonglong and the date.
    outcome.list = QueryPrivate::marshal(QVariantList{1, QVariant(qlonglong(5)), QVariant(QDate(2000, 1, 1))});
    outcome.call = QueryPrivate::markupCall(QStringLiteral("m"), {QVariant(5u)});
    QDomDocument document;
    // The comment node is taken as an array item of its own: nil and the comment warn, and the
    // list comes out with three entries.
    QueryPrivate::setResponseContent(&document, "<value><array><data><value><nil/></value><!-- c -->"
                                                "<value><int>1</int></value></data></array></value>");
    outcome.decoded = QueryPrivate::demarshal(document.documentElement());
    // A fault without a value gives the last warning, with an empty type name.
    QueryPrivate::setResponseContent(&document, "<methodResponse><fault/></methodResponse>");
    outcome.fault = QueryPrivate::parseFaultResponse(document);
    return outcome;
}

} // namespace

void TestLogging::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

void TestLogging::category()
{
    const QLoggingCategory &first = TOLVEXCLIENT_LOG();
    QCOMPARE(&TOLVEXCLIENT_LOG(), &first);
    QCOMPARE(QByteArray(first.categoryName()), QByteArray("orvo.tolvexclient"));
    QVERIFY(!first.isDebugEnabled());
    QVERIFY(first.isInfoEnabled());
    QVERIFY(first.isWarningEnabled());
    QVERIFY(first.isCriticalEnabled());
}

void TestLogging::filterRules()
{
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.debug=true\norvo.tolvexclient.info=false"));
    QVERIFY(TOLVEXCLIENT_LOG().isDebugEnabled());
    QVERIFY(!TOLVEXCLIENT_LOG().isInfoEnabled());
    QVERIFY(TOLVEXCLIENT_LOG().isWarningEnabled());
    // New rules replace the earlier ones as a whole; critical messages stay on because the rule
    // names only warnings.
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.*.warning=false"));
    QVERIFY(!TOLVEXCLIENT_LOG().isWarningEnabled());
    QVERIFY(TOLVEXCLIENT_LOG().isCriticalEnabled());
}

// With warnings filtered out nothing reaches the handler and every result stays as it was.
void TestLogging::warningsOff()
{
    WarningCapture capture;
    const Outcome on = exercise();
    QCOMPARE(WarningCapture::texts(),
             QStringList({QStringLiteral("Failed to marshal unknown variant type: QVariant::qlonglong"),
                          QStringLiteral("Failed to marshal unknown variant type: QVariant::QDate"),
                          QStringLiteral("Failed to marshal unknown variant type: QVariant::uint"),
                          QStringLiteral("Cannot demarshal unknown type \"nil\""),
                          QStringLiteral("Cannot demarshal unknown type \"\""),
                          QStringLiteral("Cannot demarshal unknown type \"\"")}));

    // The six messages of the first run would otherwise still be there for the empty check.
    WarningCapture::messages().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.warning=false"));
    const Outcome off = exercise();
    QVERIFY(WarningCapture::messages().isEmpty());

    QCOMPARE(off.list, on.list);
    QCOMPARE(off.call, on.call);
    COMPARE_VARIANT(off.decoded, on.decoded);
    // Guards against two outcomes that agree only because both are empty.
    QCOMPARE(off.decoded.toList().size(), 3);
    QCOMPARE(off.fault.errorCode(), on.fault.errorCode());
    QCOMPARE(off.fault.errorString(), on.fault.errorString());
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_codec_logging.moc"
