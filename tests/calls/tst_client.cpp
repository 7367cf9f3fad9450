// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "scriptedjob.h"
#include "warningcatcher.h"

#include "outcomes.h"

#include <TolvexClient/client.h>
#include <TolvexClient/faultcode.h>
#include <TolvexClient/query.h>
#include <TolvexClient/transport.h>

#include <QtCore/QMetaMethod>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <limits>

using Tolvex::Client;
using Tolvex::Query;

using MetaData = QList<QPair<QString, QString>>;

// Exercises the XML-RPC client end to end against a scripted transport that records the job made
// for a call and plays back reply pieces or an error. A test sets nextScript before calling,
// because a job takes the script in force when it is made. Requests can be inspected as soon as
// call() returns, while outcomes mostly need the event loop, hence the QTRY checks and signal
// spies. Most outcomes land in one shared receiver, which is emptied before each test. The helper
// classes cover what that receiver cannot: deletion inside a slot, and connections made from
// differently written member texts.
static const QByteArray messageBody =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int></value></param></params></methodResponse>";


// A receiver that tidies up inside one of its slots: the first time the chosen slot runs,
// it deletes its victim (the client, the other receiver, or itself) directly.
class Deleter : public QObject
{
    Q_OBJECT
public:
    // Left empty, it matches none of the names passed to act(), so a Deleter without a chosen slot
    // just counts its outcomes.
    QString slot;                 // "message", "fault" or "finished"
    // Doubles as the "not done yet" flag: act() clears it just before deleting, and the deletion
    // test waits for it to become null. Being a QPointer, it also turns null if the victim dies
    // some other way, so no second delete can follow.
    QPointer<QObject> victim;
    // Counts messages and faults but not finished, so a call that delivers a message and then
    // finishes still adds one, which the "at most one delivered" check depends on.
    int outcomes = 0;

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id) { outcome("message", values.size(), id); }
    // The code and text length are summed into a plain int before any deletion happens. The id is
    // passed on by reference and read afterwards, so that read goes to storage the emitting side
    // must keep alive until the slot returns.
    void onFault(int code, const QString &text, const QVariant &id) { outcome("fault", code + text.size(), id); }
    void onFinished() { act("finished"); }

private:
    void outcome(const char *name, int contents, const QVariant &id)
    {
        // Counted before act(), since act() may delete this object and no member may be touched
        // after that.
        ++outcomes;
        act(name);
        // What a slot may still read after the deletion: its own arguments.
        QVERIFY(contents >= 0);
        QVERIFY(!id.toString().isEmpty());
    }
    void act(const char *name)
    {
        if (slot != QLatin1String(name) || !victim)
            return;
        // The pointer moves to a local and the member is cleared first, because once the delete
        // has run the member may belong to a freed object. Clearing it also makes the deletion
        // happen once: a later run of the same slot returns early.
        QObject *target = victim;
        victim = nullptr;
        delete target; // perhaps this very object: nothing of it is used afterwards
    }
};

// Receivers of one kind each, for the texts a caller may name a member by. The second
// kind has the same member at another index, so a member found for one kind is never
// taken for the other.
class TextReceiver : public QObject
{
    Q_OBJECT
public:
    // One entry per slot run, in order of arrival, so a comparison of the whole list also catches
    // a slot that ran twice or not at all.
    QStringList got;
public Q_SLOTS:
    // The scripted reply carries a single int, so a call with id "a" is recorded as "all 1 a": one
    // value, then the id.
    void all(const QVariantList &values, const QVariant &id) { got << QStringLiteral("all %1 %2").arg(values.size()).arg(id.toString()); }
    void valuesOnly(const QVariantList &values) { got << QStringLiteral("values %1").arg(values.size()); }
    void nothing() { got << QStringLiteral("nothing"); }
    // Its int cannot take the message signal's leading QVariantList, so Qt refuses this connection
    // instead of calling the slot with a misread argument.
    void wrong(int) { got << QStringLiteral("wrong"); }
Q_SIGNALS:
    // A signal used as the receiving member, for the case where a caller passes SIGNAL() text. It
    // records nothing itself; the test connects it to a lambda that does.
    void relay(const QVariantList &values, const QVariant &id);
};

// Its all() hides the base slot and is not virtual. A text-based connect still finds it through a
// TextReceiver pointer, because the lookup starts from the object's own meta-object; the "other"
// prefix in the record shows which of the two ran.
class OtherReceiver : public TextReceiver
{
    Q_OBJECT
public Q_SLOTS:
    void first() { got << QStringLiteral("first"); }
    void all(const QVariantList &values, const QVariant &id) { got << QStringLiteral("other %1 %2").arg(values.size()).arg(id.toString()); }
};

// QtTest runs the private slots as tests, pairing each name with its _data() slot where there is
// one. All of them run on one instance, so the receiver member outlives any single test and must
// be emptied between them.
class ClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void metaObject();
    void invokeByName();
    void defaults();
    void urlRules();
    void emptyUrlWarns();
    void metaData_data();
    void metaData();
    void limits_data();
    void limits();
    void connectionCapOfTheThread();
    void callerMetaDataAfterFixed();
    void argumentForms_data();
    void argumentForms();
    void identifiers();
    void nullReceiver();
    void receiverTexts_data();
    void receiverTexts();
    void oneTextForBothSignals();
    void settingsAfterCall();
    void receiverInAnotherThread();
    void destroyedWithCallsPending();
    void queryEndsAfterClient();
    void noJobStaysPending();
    void handleMetaData();
    void abortWithoutJob();
    void deletionInsideOutcomeSlots_data();
    void deletionInsideOutcomeSlots();
    void unencodableArguments_data();
    void unencodableArguments();

private:
    // Sends both outcomes to the shared receiver. Leaving out the id passes an invalid QVariant,
    // and tests check that the outcome brings back just that, not an empty string or a number.
    void call(Client &client, const QString &method, const QVariantList &args, const QVariant &id = QVariant())
    {
        client.call(method, args, &receiver, SLOT(onMessage(QVariantList, QVariant)), &receiver,
                    SLOT(onFault(int, QString, QVariant)), id);
    }
    static QUrl server() { return QUrl(QStringLiteral("http://127.0.0.1:1/RPC2")); }

    Outcomes receiver;
};

// QtTest calls this before every test function and again before every data row, so indexes such as
// outcomes.at(0) refer to the current row. The finished counter is not reset here;
// abortWithoutJob() is the test that reads it.
void ClientTest::init()
{
    receiver.outcomes.clear();
}

// Pins the slots that string-based connects and invokeMethod() rely on: their signatures, order,
// access and parameter names. Adding, reordering or renaming an overload fails here even though
// C++ callers would still compile.
void ClientTest::metaObject()
{
    const QMetaObject &mo = Client::staticMetaObject;
    QCOMPARE(mo.className(), "Tolvex::Client");
    QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
    // Nine argument forms, each with a full and a cloned entry, make 18, and the private
    // queryFinished slot is the nineteenth.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 19);
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount() + mo.constructorCount() + mo.classInfoCount(), 0);

    // Listed in the order the meta-object holds the overloads, since the loop finds the form by
    // position. Index 4 is int with the id and index 5 is its clone without it: 4 / 2 and 5 / 2
    // both give form 2, and the odd index marks the clone.
    const QByteArrayList forms = {"QVariantList", "QVariant", "int", "bool", "double",
                                  "QString", "QByteArray", "QDateTime", "QStringList"};
    for (int i = 0; i < 18; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        const QByteArray form = forms.at(i / 2);
        const bool cloned = i % 2;
        QByteArray signature = "call(QString," + form + ",QObject*,const char*,QObject*,const char*";
        signature += cloned ? ")" : ",QVariant)";
        QCOMPARE(m.methodSignature(), signature);
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Public);
        QCOMPARE(bool(m.attributes() & QMetaMethod::Cloned), cloned);
        // Just the list overload, at indexes 0 and 1, calls its second parameter "args"; the
        // single-value forms say "arg".
        QByteArray names = "method," + QByteArray(i < 2 ? "args" : "arg") + ",msgObj,messageSlot,faultObj,faultSlot";
        if (!cloned)
            names += ",id";
        QCOMPARE(m.parameterNames().join(','), names);
    }
    const QMetaMethod finished = mo.method(mo.methodOffset() + 18);
    QCOMPARE(finished.methodSignature(), QByteArray("queryFinished(Query*)"));
    QCOMPARE(finished.access(), QMetaMethod::Private);
    // Offset 2 picks the third method Query itself declares, so this check depends on the order of
    // Query's signals. It shows that the signal's arguments fit the private slot, which a
    // text-based connection between them needs.
    QVERIFY(QMetaObject::checkConnectArgs(Query::staticMetaObject.method(Query::staticMetaObject.methodOffset() + 2),
                                          finished));
}

// Goes through the meta-object alone, as a caller without the header would. The Q_ARG type names
// choose the overload, so Q_ARG(int, 9) has to arrive as an int element in the request and not as
// a variant of some other kind.
void ClientTest::invokeByName()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Client client(server());

    const char *msgSlot = SLOT(onMessage(QVariantList, QVariant));
    const char *faultSlot = SLOT(onFault(int, QString, QVariant));
    QVERIFY(QMetaObject::invokeMethod(&client, "call", Q_ARG(QString, QStringLiteral("square")), Q_ARG(int, 9),
                                      Q_ARG(QObject *, &receiver), Q_ARG(const char *, msgSlot),
                                      Q_ARG(QObject *, &receiver), Q_ARG(const char *, faultSlot),
                                      Q_ARG(QVariant, QVariant(QStringLiteral("full")))));
    // The cloned entry runs the same overload with an invalid id.
    QVERIFY(QMetaObject::invokeMethod(&client, "call", Q_ARG(QString, QStringLiteral("square")), Q_ARG(int, 9),
                                      Q_ARG(QObject *, &receiver), Q_ARG(const char *, msgSlot),
                                      Q_ARG(QObject *, &receiver), Q_ARG(const char *, faultSlot)));
    // Both jobs exist before the event loop has run, whereas the two outcomes have to be waited
    // for.
    QCOMPARE(transport.jobs.size(), 2);
    QVERIFY(transport.jobs.at(0)->body.contains("<value><int>9</int></value>"));
    QTRY_COMPARE(receiver.outcomes.size(), 2);
    QCOMPARE(receiver.outcomes.at(0).id, QVariant(QStringLiteral("full")));
    QVERIFY(!receiver.outcomes.at(1).id.isValid());
}

void ClientTest::defaults()
{
    // A bare nullptr has to select the constructor taking a parent, which leaves the URL empty and
    // the client without an owner.
    Client client(nullptr);
    QVERIFY(client.url().isEmpty());
    QCOMPARE(client.userAgent(), QStringLiteral("Vanta XMLRPC resources"));
    QVERIFY(!client.isDigestAuthEnabled());
    QCOMPARE(client.parent(), nullptr);

    QObject parent;
    // Not deleted by hand: the parent on the stack owns it and deletes it when the test returns.
    auto *child = new Client(server(), &parent);
    QCOMPARE(child->parent(), &parent);
    QCOMPARE(child->url(), server());
}

void ClientTest::urlRules()
{
    // Invalid twice over, with a space in the host and a port above 65535, and yet not empty. That
    // separates the two conditions: setUrl() acts on invalidity, while the warning in call()
    // depends on emptiness.
    const QUrl invalid(QStringLiteral("http://exa mple.com:99999/"));
    QVERIFY(!invalid.isValid());
    QVERIFY(!invalid.isEmpty());

    Client client;
    client.setUrl(server());
    QCOMPARE(client.url(), server());
    // An invalid URL replaces the earlier good one with an empty URL. The old server is not kept,
    // so a rejected address cannot quietly send calls to the previous one.
    client.setUrl(invalid);
    QVERIFY(client.url().isEmpty());

    // The constructor keeps what it is given, and a call then does not warn.
    ScriptedTransport transport;
    WarningCatcher warnings;
    Client kept(invalid);
    QCOMPARE(kept.url(), invalid);
    call(kept, QStringLiteral("m"), {});
    QVERIFY(warnings.texts().isEmpty());
    QCOMPARE(transport.lastJob()->url, invalid);
}

void ClientTest::emptyUrlWarns()
{
    ScriptedTransport transport;
    WarningCatcher warnings;
    Client client;
    call(client, QStringLiteral("system.listMethods"), {});
    // Comparing the whole list also shows that the warning appears once and that nothing else is
    // logged on the way.
    QCOMPARE(warnings.texts(),
             QStringList{QStringLiteral("Cannot execute call to \"system.listMethods\" : empty server URL")});
    // The call is made all the same, with the empty URL.
    QVERIFY(transport.lastJob());
    QVERIFY(transport.lastJob()->url.isEmpty());
    QCOMPARE(client.findChildren<Query *>().size(), 1);
}

void ClientTest::metaData_data()
{
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<bool>("digest");
    QTest::addColumn<MetaData>("expected");

    // The comparison is between lists, so order counts: content type, connect timeout and agent
    // come in that sequence, and the digest entry is appended last when it is switched on.
    const QPair<QString, QString> contentType{QStringLiteral("content-type"),
                                              QStringLiteral("Content-Type: text/xml; charset=utf-8")};
    const QPair<QString, QString> timeout{QStringLiteral("ConnectTimeout"), QStringLiteral("50")};
    const QPair<QString, QString> digest{QStringLiteral("WWW-Authenticate:"), QStringLiteral("Digest")};
    auto agent = [](const char *text) { return QPair<QString, QString>(QStringLiteral("UserAgent"), QLatin1String(text)); };

    QTest::newRow("default agent") << QStringLiteral("Vanta XMLRPC resources") << false
                                   << MetaData{contentType, timeout, agent("Vanta XMLRPC resources")};
    QTest::newRow("own agent, digest") << QStringLiteral("probe/1.0") << true
                                       << MetaData{contentType, timeout, agent("probe/1.0"), digest};
    // The fallback text is different from the default agent, so this row can tell "empty at call
    // time" from "never set".
    QTest::newRow("empty agent falls back") << QString() << false
                                            << MetaData{contentType, timeout, agent("Vanta-XMLRPC")};
}

void ClientTest::metaData()
{
    QFETCH(QString, userAgent);
    QFETCH(bool, digest);
    QFETCH(MetaData, expected);

    ScriptedTransport transport;
    Client client(server());
    client.setUserAgent(userAgent);
    client.setDigestAuthEnabled(digest);
    call(client, QStringLiteral("m"), {});
    QCOMPARE(transport.lastJob()->metaData, expected);
    QCOMPARE(client.userAgent(), userAgent); // the fallback is not stored
}

// The limits reach the job only when they differ from the transfer's defaults; the keys
// sort before "UserAgent".
void ClientTest::limits_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<int>("connections");
    QTest::addColumn<MetaData>("added"); // besides "UserAgent"

    const qint64 standard = Nexo::DefaultMaximumResponseSize;
    auto pair = [](const char *key, const char *value) { return QPair<QString, QString>(QLatin1String(key), QLatin1String(value)); };
    QTest::newRow("defaults") << 0 << standard << 0 << MetaData{};
    // Values out of range mean "default" rather than an error: -5 and -3 become 0, and -1 becomes
    // the standard size. All three then equal the defaults, so nothing is added to the job.
    QTest::newRow("set back to defaults") << -5 << qint64(-1) << -3 << MetaData{};
    QTest::newRow("deadline") << 1500 << standard << 0 << MetaData{pair("Timeout", "1500")};
    // Five thousand million does not fit in 32 bits, so a narrowing to int anywhere between the
    // setter and the metadata text would show up here.
    QTest::newRow("size") << 0 << qint64(5000000000LL) << 0 << MetaData{pair("MaxResponseSize", "5000000000")};
    QTest::newRow("connections") << 0 << standard << 4 << MetaData{pair("MaxConnectionsPerHost", "4")};
    // The expected entries follow key order and not the order of the setters:
    // "MaxConnectionsPerHost", "MaxResponseSize", "Timeout", and after them "UserAgent".
    QTest::newRow("all") << 7 << qint64(10) << 1
                         << MetaData{pair("MaxConnectionsPerHost", "1"), pair("MaxResponseSize", "10"), pair("Timeout", "7")};
}

void ClientTest::limits()
{
    QFETCH(int, timeout);
    QFETCH(qint64, maxSize);
    QFETCH(int, connections);
    QFETCH(MetaData, added);

    ScriptedTransport transport;
    Client client(server());
    QCOMPARE(client.timeout(), 0);
    QCOMPARE(client.maximumResponseSize(), Nexo::DefaultMaximumResponseSize);
    QCOMPARE(client.maximumConnectionsPerHost(), 0);
    client.setTimeout(timeout);
    client.setMaximumResponseSize(maxSize);
    client.setMaximumConnectionsPerHost(connections);
    // Reads back the normalised value, so a caller that set -5 sees 0, the same value that decides
    // whether the job is given a limit.
    QCOMPARE(client.timeout(), qMax(0, timeout));
    QCOMPARE(client.maximumResponseSize(), maxSize > 0 ? maxSize : Nexo::DefaultMaximumResponseSize);
    QCOMPARE(client.maximumConnectionsPerHost(), qMax(0, connections));
    call(client, QStringLiteral("m"), {});
    // The row's additions sit between the two fixed entries and the agent. In the rows with
    // default limits the middle part is empty, and the list is the same as for an untouched
    // client.
    const MetaData expected = MetaData{{QStringLiteral("content-type"), QStringLiteral("Content-Type: text/xml; charset=utf-8")},
                                       {QStringLiteral("ConnectTimeout"), QStringLiteral("50")}}
        + added + MetaData{{QStringLiteral("UserAgent"), QStringLiteral("Vanta XMLRPC resources")}};
    QCOMPARE(transport.lastJob()->metaData, expected);
}

// The public setting is the transport's own, for the calling thread only.
void ClientTest::connectionCapOfTheThread()
{
    QCOMPARE(Tolvex::maximumConnectionsPerHost(), Nexo::DefaultMaximumConnectionsPerHost);
    Tolvex::setMaximumConnectionsPerHost(3);
    int seenElsewhere = -1;
    QThread *other = QThread::create([&seenElsewhere] { seenElsewhere = Tolvex::maximumConnectionsPerHost(); });
    other->start();
    // The lambda writes to a local of this function, so the thread must have ended before that
    // local is read.
    const bool ended = other->wait(10000);
    delete other;
    // Set through one namespace and read through the other, which shows that both names reach a
    // single setting.
    const int here = Nexo::maximumConnectionsPerHost();
    // Zero restores the default. This comes before the checks because a failing QVERIFY or
    // QCOMPARE returns at once, and a cap of 3 left on this thread would leak into the tests that
    // follow.
    Tolvex::setMaximumConnectionsPerHost(0);
    QVERIFY(ended);
    QCOMPARE(here, 3);
    QCOMPARE(seenElsewhere, Nexo::DefaultMaximumConnectionsPerHost);
    QCOMPARE(Tolvex::maximumConnectionsPerHost(), Nexo::DefaultMaximumConnectionsPerHost);
}

void ClientTest::callerMetaDataAfterFixed()
{
    ScriptedTransport transport;
    Query query(QVariant(), nullptr);
    // A Query used directly, without a client, so the caller's own metadata can be passed in. It
    // goes after the fixed entries in key order, which puts "A" ahead of "ConnectTimeout" although
    // it was written second.
    query.call(server(), QStringLiteral("m"), {},
               {{QStringLiteral("ConnectTimeout"), QStringLiteral("1")}, {QStringLiteral("A"), QStringLiteral("a")}});
    const MetaData expected{{QStringLiteral("content-type"), QStringLiteral("Content-Type: text/xml; charset=utf-8")},
                            {QStringLiteral("ConnectTimeout"), QStringLiteral("50")},
                            {QStringLiteral("A"), QStringLiteral("a")},
                            {QStringLiteral("ConnectTimeout"), QStringLiteral("1")}};
    QCOMPARE(transport.lastJob()->metaData, expected);
    // The list keeps both "ConnectTimeout" entries, 50 and then 1, and a lookup gives the later
    // one. That is how the caller's value overrides the fixed value without removing it.
    QCOMPARE(transport.lastJob()->queryMetaData(QStringLiteral("ConnectTimeout")), QStringLiteral("1"));
}

void ClientTest::argumentForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("params"); // what the request carries between <params> and </params>

    // Wraps one encoded value as one parameter. The line breaks matter, because the test compares
    // the request body byte for byte.
    auto param = [](const QByteArray &value) { return "<param>\r\n" + value + "</param>\r\n"; };
    const QByteArray three = param("<value><string><![CDATA[a]]></string></value>\r\n")
                             + param("<value><string><![CDATA[b]]></string></value>\r\n")
                             + param("<value><string><![CDATA[c]]></string></value>\r\n");
    QTest::newRow("list") << 0 << (param("<value><int>1</int></value>\r\n") + param("<value><boolean>1</boolean></value>\r\n"));
    QTest::newRow("empty list") << 1 << QByteArray();
    // A list inside a QVariant is one argument and becomes one array. The same kind of list passed
    // as QVariantList is the argument list itself, and each of its elements becomes a parameter,
    // as in the "list" row.
    QTest::newRow("variant holding a list")
        << 2 << param("<value><array><data>\r\n<value><int>1</int></value>\r\n</data></array></value>\r\n");
    QTest::newRow("int") << 3 << param("<value><int>-4</int></value>\r\n");
    QTest::newRow("bool") << 4 << param("<value><boolean>0</boolean></value>\r\n");
    QTest::newRow("double") << 5 << param("<value><double>0.1</double></value>\r\n");
    QTest::newRow("string") << 6 << param("<value><string><![CDATA[x]]></string></value>\r\n");
    // The two bytes 00 01 encode to "AAE=", so a leading zero byte has to survive both the call
    // and the encoding.
    QTest::newRow("bytes") << 7 << param("<value><base64>AAE=</base64></value>\r\n");
    QTest::newRow("datetime") << 8 << param("<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601></value>\r\n");
    QTest::newRow("string list: three parameters") << 9 << three;
    QTest::newRow("empty string list") << 10 << QByteArray();
    // Written out in full because a string list is laid out differently from a variant list: no
    // line break follows the opening data tag, and none comes between the closing value and param
    // tags.
    QTest::newRow("string list in a variant: one array")
        << 11 << QByteArray("<param>\r\n<value><array><data><value><string><![CDATA[a]]></string></value>\r\n"
                  "<value><string><![CDATA[b]]></string></value>\r\n"
                  "<value><string><![CDATA[c]]></string></value>\r\n</data></array></value></param>\r\n");
}

void ClientTest::argumentForms()
{
    QFETCH(int, form);
    QFETCH(QByteArray, params);

    ScriptedTransport transport;
    Client client(server());
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const char *m = SLOT(onMessage(QVariantList, QVariant));
    const char *f = SLOT(onFault(int, QString, QVariant));
    const QString method = QStringLiteral("m");
    // The overload is chosen at compile time from the static type of the argument, which a data
    // row cannot carry. The row therefore holds a number and each case spells out one call; the
    // numbers here and in the _data() function must stay in step.
    switch (form) {
    case 0: client.call(method, QVariantList{1, true}, &receiver, m, &receiver, f); break;
    case 1: client.call(method, QVariantList{}, &receiver, m, &receiver, f); break;
    case 2: client.call(method, QVariant(QVariantList{1}), &receiver, m, &receiver, f); break;
    case 3: client.call(method, -4, &receiver, m, &receiver, f); break;
    case 4: client.call(method, false, &receiver, m, &receiver, f); break;
    case 5: client.call(method, 0.1, &receiver, m, &receiver, f); break;
    case 6: client.call(method, QStringLiteral("x"), &receiver, m, &receiver, f); break;
    // The length is given explicitly because a byte array built from a C string would stop at the
    // leading zero and be empty.
    case 7: client.call(method, QByteArray("\x00\x01", 2), &receiver, m, &receiver, f); break;
    case 8: client.call(method, QDateTime(QDate(1998, 7, 17), QTime(14, 8, 55), Qt::UTC), &receiver, m, &receiver, f); break;
    case 9: client.call(method, abc, &receiver, m, &receiver, f); break;
    // An empty QStringList means no parameters at all, the same result as an empty QVariantList,
    // rather than one empty array.
    case 10: client.call(method, QStringList(), &receiver, m, &receiver, f); break;
    case 11: client.call(method, QVariant(abc), &receiver, m, &receiver, f); break;
    }
    const QByteArray head = "<?xml version=\"1.0\" ?>\r\n<methodCall>\r\n<methodName>m</methodName>\r\n";
    // With no parameters the params element is left out completely, not written as an empty pair
    // of tags.
    const QByteArray body = params.isEmpty() ? head + "</methodCall>\r\n"
                                             : head + "<params>\r\n" + params + "</params>\r\n</methodCall>\r\n";
    QCOMPARE(transport.lastJob()->body, body);
}

void ClientTest::identifiers()
{
    // Two calls with the same receivers: each outcome once, with its own id.
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Client client(server());
    call(client, QStringLiteral("a"), {}, QStringLiteral("first"));
    // Changes the script for calls made from here on. The first job already has its valid reply,
    // so the first call ends in a message and the two after it in faults.
    transport.nextScript.pieces = {"not xml"};
    call(client, QStringLiteral("b"), {}, 2);
    call(client, QStringLiteral("c"), {});
    QTRY_COMPARE(receiver.outcomes.size(), 3);
    // Gives a duplicate or stray outcome time to arrive. Without the pause, the second size check
    // would just repeat the first.
    QTest::qWait(20);
    QCOMPARE(receiver.outcomes.size(), 3);
    QCOMPARE(receiver.outcomes.at(0).isMessage, true);
    QCOMPARE(receiver.outcomes.at(0).id, QVariant(QStringLiteral("first")));
    QCOMPARE(receiver.outcomes.at(1).isMessage, false);
    // A reply that cannot be parsed as XML is reported with code -1, and the call's own id still
    // comes with it.
    QCOMPARE(receiver.outcomes.at(1).code, -1);
    QCOMPARE(receiver.outcomes.at(1).id, QVariant(2));
    QVERIFY(!receiver.outcomes.at(2).id.isValid());
}

// A null message receiver costs the caller the message but does not break the call: Qt warns when
// connecting, the query runs to its end, and the result is not diverted to the fault receiver.
void ClientTest::nullReceiver()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Client client(server());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QObject::connect.*")));
    client.call(QStringLiteral("m"), QVariantList(), nullptr, SLOT(onMessage(QVariantList, QVariant)), &receiver,
                SLOT(onFault(int, QString, QVariant)));
    QPointer<Query> query = client.findChild<Query *>();
    QVERIFY(query);
    // Attaching the spy after call() is early enough, since the query does not finish until the
    // event loop runs.
    QSignalSpy finished(query.data(), &Query::finished);
    QVERIFY(finished.wait());
    QVERIFY(receiver.outcomes.isEmpty());
    QTRY_VERIFY(query.isNull()); // removed and deleted from the event loop
}

// Each text twice on each of two receiver kinds: what Qt's text-based connect does with
// it, the first time and every time after.
void ClientTest::receiverTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("got");      // for the first call; "%1" is the receiver's prefix
    QTest::addColumn<QString>("declined"); // Qt's warning, once per call, or empty

    QTest::newRow("normalised") << QByteArray(SLOT(all(QVariantList,QVariant))) << "%1 1 a" << QString();
    // The leading 1 is what SLOT() would have put there. The spelling after it is not normalised,
    // with QList<QVariant> for the alias and a const reference for the value, and it must still
    // find the same slot.
    QTest::newRow("as written") << QByteArray("1all(QList<QVariant>, const QVariant &)") << "%1 1 a" << QString();
    QTest::newRow("fewer arguments") << QByteArray(SLOT(valuesOnly(QVariantList))) << "values 1" << QString();
    QTest::newRow("none") << QByteArray(SLOT(nothing())) << "nothing" << QString();
    // The relayed record carries no id, so both calls leave the same text and the " a" to " b"
    // replacement below changes nothing.
    QTest::newRow("signal") << QByteArray(SIGNAL(relay(QVariantList,QVariant))) << "relayed" << QString();
    QTest::newRow("no such slot") << QByteArray(SLOT(missing(QVariantList,QVariant))) << QString()
                                  << "QObject::connect: No such slot .*::missing\\(QVariantList,QVariant\\)";
    QTest::newRow("incompatible") << QByteArray(SLOT(wrong(int))) << QString()
                                  << "QObject::connect: Incompatible sender/receiver arguments";
    QTest::newRow("slot as signal") << QByteArray(SIGNAL(all(QVariantList,QVariant))) << QString()
                                    << "QObject::connect: No such signal .*::all\\(QVariantList,QVariant\\)";
    // Qt reads the first character as the code, whatever it is.
    QTest::newRow("no code") << QByteArray("all(QVariantList,QVariant)") << QString()
                             << "QObject::connect: No such slot .*::ll\\(QVariantList,QVariant\\)";
}

void ClientTest::receiverTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, got);
    QFETCH(QString, declined);

    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    Client client(server());
    TextReceiver one;
    OtherReceiver other;
    for (TextReceiver *r : QList<TextReceiver *>{&one, &other}) {
        // Connected for both receivers in every row, but it records something just in the "signal"
        // row, where the message is sent to relay().
        connect(r, &TextReceiver::relay, r, [r] { r->got << QStringLiteral("relayed"); });
        // The second call shows that whatever the client may keep from the first still gives the
        // same result. Using another id proves that the entry belongs to the new call.
        for (const char *id : {"a", "b"}) {
            if (!declined.isEmpty())
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(declined));
            client.call(QStringLiteral("m"), QVariantList(), r, text.constData(), &receiver,
                        SLOT(onFault(int, QString, QVariant)), QString::fromLatin1(id));
            // Takes the last child because an earlier query may still be waiting for its deletion;
            // the newest one is at the end of the child list.
            QPointer<Query> query = client.findChildren<Query *>().last();
            QSignalSpy finished(query.data(), &Query::finished);
            QVERIFY(finished.wait());
        }
    }
    // Builds the pair of entries for the two ids. "%1 1 a" with prefix "other" gives "other 1 a"
    // and then "other 1 b", while a text without an id, such as "values 1", is simply doubled. An
    // empty text means neither call reached the receiver.
    const auto expected = [&got](const QString &prefix) {
        if (got.isEmpty())
            return QStringList();
        const QString first = got.contains(QLatin1String("%1")) ? got.arg(prefix) : got;
        return QStringList{first, QString(first).replace(QLatin1String(" a"), QLatin1String(" b"))};
    };
    QCOMPARE(one.got, expected(QStringLiteral("all")));
    QCOMPARE(other.got, expected(QStringLiteral("other")));
    QVERIFY(receiver.outcomes.isEmpty());
}

// A text that suits the message but not the fault: Qt declines the fault's connection
// on every call, and a fault then reaches nobody, rather than the slot with wrong arguments.
void ClientTest::oneTextForBothSignals()
{
    ScriptedTransport transport;
    transport.nextScript.error = 108;
    transport.nextScript.errorText = QStringLiteral("Connection closed");
    Client client(server());
    TextReceiver r;
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QObject::connect: Incompatible sender/receiver arguments")));
        client.call(QStringLiteral("m"), QVariantList(), &r, SLOT(valuesOnly(QVariantList)), &r,
                    SLOT(valuesOnly(QVariantList)));
        QPointer<Query> query = client.findChildren<Query *>().last();
        // The spy proves that the fault really was emitted. Without it, an empty record in the
        // receiver could also mean that the call had not ended yet.
        QSignalSpy fault(query.data(), &Query::fault);
        QVERIFY(fault.wait());
    }
    // Resets the whole script, so the error from the loop does not stay in force next to the new
    // reply.
    transport.nextScript = {};
    transport.nextScript.pieces = {messageBody};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QObject::connect: Incompatible sender/receiver arguments")));
    client.call(QStringLiteral("m"), QVariantList(), &r, SLOT(valuesOnly(QVariantList)), &r,
                SLOT(valuesOnly(QVariantList)));
    // The exact one-entry list also covers the two faults before it: had either reached the slot,
    // there would be another entry.
    QTRY_COMPARE(r.got, QStringList{QStringLiteral("values 1")});
}

void ClientTest::settingsAfterCall()
{
    ScriptedTransport transport;
    // Holds the job back so that it is still pending while the settings change.
    transport.nextScript.autoStart = false;
    Client client(server());
    call(client, QStringLiteral("m"), {});
    client.setUrl(QUrl(QStringLiteral("http://127.0.0.1:2/other")));
    client.setUserAgent(QStringLiteral("later"));
    client.setDigestAuthEnabled(true);
    ScriptedJob *job = transport.lastJob();
    // The job keeps the URL, agent and authentication as they were when it was made. New settings
    // take effect from the next call, which the second half checks.
    QCOMPARE(job->url, server());
    QCOMPARE(job->queryMetaData(QStringLiteral("UserAgent")), QStringLiteral("Vanta XMLRPC resources"));
    QVERIFY(job->queryMetaData(QStringLiteral("WWW-Authenticate:")).isEmpty());

    call(client, QStringLiteral("m"), {});
    QCOMPARE(transport.lastJob()->url, QUrl(QStringLiteral("http://127.0.0.1:2/other")));
    QCOMPARE(transport.lastJob()->queryMetaData(QStringLiteral("UserAgent")), QStringLiteral("later"));
}

void ClientTest::receiverInAnotherThread()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    QThread thread;
    Outcomes remote;
    // Moved before the thread starts, so that its slots run there through queued delivery once the
    // outcome is emitted on this thread.
    remote.moveToThread(&thread);
    thread.start();

    Client client(server());
    client.call(QStringLiteral("m"), QVariantList(), &remote, SLOT(onMessage(QVariantList, QVariant)), &remote,
                SLOT(onFault(int, QString, QVariant)), 77);
    // The atomic counter is the one thing read while the other thread is running. The plain list
    // is read after quit() and wait(), when nothing can be writing to it any more.
    QTRY_COMPARE(remote.count.loadAcquire(), 1);
    thread.quit();
    thread.wait();
    QCOMPARE(remote.outcomes.at(0).thread, &thread);
    QCOMPARE(remote.outcomes.at(0).values, QVariantList{5});
    QCOMPARE(remote.outcomes.at(0).id, QVariant(77));
}

void ClientTest::destroyedWithCallsPending()
{
    ScriptedTransport transport;
    transport.nextScript.pieces = {messageBody};
    QPointer<ScriptedJob> job;
    QPointer<Query> query;
    {
        Client client(server());
        call(client, QStringLiteral("m"), {});
        job = transport.lastJob();
        query = client.findChild<Query *>();
    }
    // The query is the client's child and is gone as soon as the client's scope ends. Its job has
    // been killed by then, but the job object itself may last until the event loop runs, which is
    // why that check waits.
    QVERIFY(query.isNull());
    QVERIFY(job && job->killed);
    QTRY_VERIFY(job.isNull());
    // A valid reply was scripted, so this pause would let it through if anything were still
    // connected.
    QTest::qWait(20);
    QVERIFY(receiver.outcomes.isEmpty());
}

// A query moved out of its client that ends after the client has gone: its outcome still
// comes, and the gone client is not told of it.
void ClientTest::queryEndsAfterClient()
{
    ScriptedTransport transport;
    transport.nextScript.autoStart = false;
    transport.nextScript.pieces = {messageBody};
    auto *client = new Client(server());
    call(*client, QStringLiteral("m"), {});
    QPointer<Query> query = client->findChild<Query *>();
    // Without a parent the query survives the deletion of the client. This has to come before the
    // delete, or the query would go with it.
    query->setParent(nullptr);
    QPointer<ScriptedJob> job = transport.lastJob();
    delete client;
    QVERIFY(query && job);
    // Finishing the job by hand delivers the outcome inside this call, so the next check needs no
    // waiting.
    job->finish();
    QCOMPARE(receiver.outcomes.size(), 1);
    QTRY_VERIFY(query.isNull()); // the client asked for its deletion as it went
}

void ClientTest::noJobStaysPending()
{
    ScriptedTransport transport;
    // The transport refuses to make a job, so nothing exists that could ever end the call. The
    // client logs one warning and the receiver hears nothing.
    transport.makeNoJob = true;
    WarningCatcher warnings;
    QPointer<Query> query;
    {
        Client client(server());
        call(client, QStringLiteral("m"), {});
        query = client.findChild<Query *>();
        QTest::qWait(20);
        QVERIFY(query); // it never finishes, so it stays until the client goes
        QCOMPARE(warnings.texts().size(), 1);
    }
    QVERIFY(query.isNull());
    QVERIFY(receiver.outcomes.isEmpty());
}

// query() hands over what call() does; the handle's own settings come after, so they win.
void ClientTest::handleMetaData()
{
    ScriptedTransport transport;
    transport.nextScript.autoStart = false;
    Client client(server());
    client.setTimeout(5000);
    client.setCompressionEnabled(true);
    client.setRawHeader("X-Token", "abc");
    // The same client settings go through call() and then through query(), and the metadata of the
    // two jobs must match entry for entry.
    call(client, QStringLiteral("m"), {});
    const MetaData viaCall = transport.lastJob()->metaData;
    Query *query = client.query(QStringLiteral("m"));
    QCOMPARE(transport.lastJob()->metaData, viaCall);
    // The job is held back and already has its metadata, so the handle's changes are appended to
    // it. A timeout of 0 adds a null "Timeout" after the client's 5000, and a lookup takes the
    // later entry.
    query->setTimeout(0);
    query->setRawHeader("x-token", QByteArray());
    // Drops the entries that were there before the handle was touched and leaves what its two
    // setters added.
    const MetaData added = transport.lastJob()->metaData.mid(viaCall.size());
    QCOMPARE(added, (MetaData{{QStringLiteral("Timeout"), QString()}, {QStringLiteral("Header:x-token"), QString()}}));
    // A null QString compares equal to an empty one, so the list comparison above cannot tell them
    // apart and this check is needed.
    QVERIFY(added.at(0).second.isNull()); // no deadline, rather than an empty one the job would refuse
    QVERIFY(viaCall.contains({QStringLiteral("AcceptEncoding"), QStringLiteral("gzip, deflate")}));
    QVERIFY(viaCall.contains({QStringLiteral("Header:X-Token"), QStringLiteral("abc")}));
}

// A call that never got a job would never end; abort() ends it like any other.
void ClientTest::abortWithoutJob()
{
    ScriptedTransport transport;
    transport.makeNoJob = true;
    WarningCatcher warnings;
    Client client(server());
    QPointer<Query> query = client.query(QStringLiteral("m"));
    // query() takes no receivers, so they are attached to the handle. This must come before
    // abort(), which reports its outcome before it returns.
    receiver.watch(query);
    query->abort();
    QCOMPARE(receiver.outcomes.size(), 1);
    QCOMPARE(receiver.outcomes.at(0).code, int(Tolvex::CallCancelled));
    QCOMPARE(receiver.finished, 1);
    QTRY_VERIFY(!query);
}

void ClientTest::deletionInsideOutcomeSlots_data()
{
    QTest::addColumn<QString>("outcome"); // what each call ends with
    QTest::addColumn<QString>("slot");    // where the deleting receiver acts
    QTest::addColumn<QString>("victim");  // "client", "other" receiver or "itself"
    QTest::addColumn<int>("calls");       // in flight on the client

    // Pairs how the call ends with the slot that deletes. Five places, three victims and two call
    // counts give 30 rows; those with five calls show what happens to the calls still pending when
    // the deletion takes place.
    const QList<QPair<QString, QString>> places{{QStringLiteral("message"), QStringLiteral("message")},
                                                {QStringLiteral("transport fault"), QStringLiteral("fault")},
                                                {QStringLiteral("refused argument"), QStringLiteral("fault")},
                                                {QStringLiteral("message"), QStringLiteral("finished")},
                                                {QStringLiteral("transport fault"), QStringLiteral("finished")}};
    for (const auto &place : places) {
        for (const QString &victim : {QStringLiteral("client"), QStringLiteral("other"), QStringLiteral("itself")}) {
            for (const int calls : {1, 5}) {
                const QString name = QStringLiteral("%1, %2 deletes %3, %4 in flight")
                                         .arg(place.first, place.second, victim).arg(calls);
                QTest::newRow(qPrintable(name)) << place.first << place.second << victim << calls;
            }
        }
    }
}

// The usual "done, clean up" pattern, with direct deletion instead of deleteLater: nothing
// touches freed memory afterwards (the sanitizer run checks that), every call either ends
// or, when the client went, ends quietly.
void ClientTest::deletionInsideOutcomeSlots()
{
    QFETCH(QString, outcome);
    QFETCH(QString, slot);
    QFETCH(QString, victim);
    QFETCH(int, calls);

    ScriptedTransport transport;
    if (outcome == QLatin1String("message")) {
        transport.nextScript.pieces = {messageBody};
    } else {
        // Also set for the "refused argument" rows, where it has no effect: such a call gets no
        // job, so no script is played.
        transport.nextScript.error = 101;
        transport.nextScript.errorText = QStringLiteral("Could not connect to 127.0.0.1 port 1: Connection refused");
    }
    // A qlonglong cannot be encoded, so the call ends in a fault without touching the transport,
    // while a plain int goes through.
    const QVariantList args = outcome == QLatin1String("refused argument") ? QVariantList{QVariant(qlonglong(1))}
                                                                             : QVariantList{1};

    // Weak pointers throughout, because any of the three may be gone by the end. The checks and
    // the final deletes depend on them turning null.
    QPointer<Client> client = new Client(server());
    QPointer<Deleter> messageReceiver = new Deleter;
    QPointer<Deleter> faultReceiver = new Deleter;
    // The message receiver also watches finished; the receiver whose slot acts does the deleting.
    const QPointer<Deleter> actor = slot == QLatin1String("fault") ? faultReceiver : messageReceiver;
    Deleter *other = actor == messageReceiver ? faultReceiver.data() : messageReceiver.data();
    actor->slot = slot;
    actor->victim = victim == QLatin1String("client") ? static_cast<QObject *>(client.data())
                    : victim == QLatin1String("other") ? static_cast<QObject *>(other)
                                                       : static_cast<QObject *>(actor.data());

    for (int i = 0; i < calls; ++i) {
        client->call(QStringLiteral("m"), args, messageReceiver, SLOT(onMessage(QVariantList, QVariant)), faultReceiver,
                     SLOT(onFault(int, QString, QVariant)), QStringLiteral("call %1").arg(i));
        const QList<Query *> queries = client->findChildren<Query *>();
        // Connected after the call but before the event loop runs, so no finished signal can be
        // missed.
        connect(queries.last(), &Query::finished, messageReceiver.data(), &Deleter::onFinished);
    }
    // Either condition is enough: an actor that deletes itself turns null, and one that deletes
    // something else has cleared its victim.
    QTRY_VERIFY(!actor || !actor->victim); // the deletion happened
    QTest::qWait(30);                      // and whatever was still due has arrived

    // A receiver that has been deleted counts as zero, so this total is a firm figure just where
    // both receivers survive, as they do when the client is the victim.
    const int delivered = (messageReceiver ? messageReceiver->outcomes : 0) + (faultReceiver ? faultReceiver->outcomes : 0);
    if (victim == QLatin1String("client")) {
        QVERIFY(client.isNull());
        // Deleted in its first outcome (or in the finished after it): the other calls end quietly.
        QVERIFY2(delivered <= 1, qPrintable(QString::number(delivered)));
        // The jobs of the abandoned calls must go as well. With a refused argument the list is
        // empty and the loop has nothing to check.
        for (const QPointer<ScriptedJob> &job : qAsConst(transport.jobs))
            QTRY_VERIFY(job.isNull());
    } else {
        QVERIFY(client);
        // Every call still ends: its query leaves the client once it has finished.
        QTRY_VERIFY(client->findChildren<Query *>().isEmpty());
        delete client;
    }
    // Deleting through a QPointer that has turned null does nothing, so no case distinction is
    // needed for the receiver that is already gone.
    delete messageReceiver;
    delete faultReceiver;
}

// `levels` lists around `inner`.
static QVariant nested(int levels, const QVariant &inner)
{
    QVariant value = inner;
    for (int i = 0; i < levels; ++i)
        value = QVariant(QVariantList{value});
    return value;
}

// Drops a deeply nested value a level at a time: QVariant's own destructor would
// recurse once per level.
static void dismantle(QVariant &value)
{
    while (value.userType() == QMetaType::QVariantList && !value.toList().isEmpty()) {
        // The copy holds its own reference to the inner list, so overwriting value frees one outer
        // level and stops there. For [[1]] the value becomes [1] and then 1, and the loop ends
        // because an int is not a list; an empty list ends it too.
        const QVariant inner = value.toList().constFirst();
        value = inner;
    }
}

void ClientTest::unencodableArguments_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("nesting"); // lists around the one argument, built in the test (it must dismantle them)

    const QString head = QStringLiteral("argument cannot be encoded: ");
    const QStringList none;
    const double inf = std::numeric_limits<double>::infinity();
    // Arguments are numbered from 1, and the text names the one that fails, not the valid one
    // after it. Unsupported types also log a warning, whereas the rows with an unusable number or
    // character expect none.
    QTest::newRow("qlonglong") << QVariantList{QVariant(qlonglong(2)), 3}
                               << head + QStringLiteral("argument 1: qlonglong has no XML-RPC form")
                               << QStringList{QStringLiteral("Failed to marshal unknown variant type: QVariant::qlonglong")} << 0;
    // The path counts list positions from 0, unlike the argument number: the second argument is a
    // list, its element [1] is the map, and ["at"] is the member holding the point.
    QTest::newRow("QPoint inside a struct inside a list")
        << QVariantList{1, QVariantList{2, QVariantMap{{QStringLiteral("at"), QPoint(1, 2)}}}}
        << head + QStringLiteral("argument 2 at [1][\"at\"]: QPoint has no XML-RPC form")
        << QStringList{QStringLiteral("Failed to marshal unknown variant type: QVariant::QPoint")} << 0;
    QTest::newRow("invalid variant") << QVariantList{QVariant()}
                                     << head + QStringLiteral("argument 1: invalid QVariant has no XML-RPC form")
                                     << QStringList{QStringLiteral("Failed to marshal unknown variant type: QVariant::Invalid")} << 0;
    QTest::newRow("NaN") << QVariantList{std::numeric_limits<double>::quiet_NaN()}
                         << head + QStringLiteral("argument 1: double nan has no XML-RPC form") << none << 0;
    QTest::newRow("infinity in a list") << QVariantList{QVariantList{1.5, inf}}
                                        << head + QStringLiteral("argument 1 at [1]: double inf has no XML-RPC form") << none << 0;
    QTest::newRow("minus infinity") << QVariantList{-inf}
                                    << head + QStringLiteral("argument 1: double -inf has no XML-RPC form") << none << 0;
    // The literal is split in two because a hex escape takes every hex digit that follows, and
    // "\x01b" would be the single character U+001B.
    QTest::newRow("control character") << QVariantList{QStringLiteral("a\x01" "b")}
                                       << head + QStringLiteral("argument 1: QString holds U+0001, which XML 1.0 cannot carry")
                                       << none << 0;
    QTest::newRow("NUL in a string list") << QVariantList{QStringList{QStringLiteral("ok"), QString(QChar(0))}}
                                          << head + QStringLiteral("argument 1 at [1]: QString holds U+0000, which XML 1.0 cannot carry")
                                          << none << 0;
    QTest::newRow("escape in a member name")
        << QVariantList{QVariantMap{{QStringLiteral("k\x1b"), 1}}}
        << head + QStringLiteral("argument 1: member name holds U+001B, which XML 1.0 cannot carry") << none << 0;
    // A high surrogate needs a low one right after it. Here "x" follows, so the check has to look
    // at the next unit and not just at the range of the first.
    QTest::newRow("high surrogate alone") << QVariantList{QString(QChar(0xd83d)) + QLatin1Char('x')}
                                          << head + QStringLiteral("argument 1: QString holds the unpaired surrogate U+D83D, "
                                                                   "which XML 1.0 cannot carry")
                                          << none << 0;
    QTest::newRow("low surrogate alone") << QVariantList{QString(QChar(0xde00))}
                                         << head + QStringLiteral("argument 1: QString holds the unpaired surrogate U+DE00, "
                                                                  "which XML 1.0 cannot carry")
                                         << none << 0;
    // The high surrogate is the last unit of its string, so there is no next one to look at. The
    // two valid arguments before it also check that the message counts up to 3.
    QTest::newRow("high surrogate at the end") << QVariantList{1, QStringLiteral("ok"), QString(QChar(0xd800))}
                                               << head + QStringLiteral("argument 3: QString holds the unpaired surrogate "
                                                                        "U+D800, which XML 1.0 cannot carry")
                                               << none << 0;
    QTest::newRow("U+FFFF") << QVariantList{QString(QChar(0xffff))}
                            << head + QStringLiteral("argument 1: QString holds U+FFFF, which XML 1.0 cannot carry") << none << 0;
    const QString tooDeep = QStringLiteral("Failed to marshal value nested deeper than 256 levels");
    // One list more than the 256 the encoder accepts, to catch a bound that is off by one. The
    // argument list is empty here because the test replaces it with the nested value.
    QTest::newRow("one level past the bound") << QVariantList()
                                              << head + QStringLiteral("argument 1: QVariantList is nested deeper than 256 levels")
                                              << QStringList{tooDeep} << 257;
    // Deep enough that the encoder must stop at its bound instead of walking the whole value. It
    // is built in the test and not stored in the table, whose own cleanup would destroy it
    // recursively.
    QTest::newRow("a million levels") << QVariantList()
                                      << head + QStringLiteral("argument 1: QVariantList is nested deeper than 256 levels")
                                      << QStringList{tooDeep} << 1000000;
}

// Never sent: no job is made, and the call ends with fault 112 from the event loop,
// like any other outcome, naming the argument and what is wrong with it.
void ClientTest::unencodableArguments()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);
    QFETCH(int, nesting);
    if (nesting > 0)
        args = {nested(nesting, 1)};

    ScriptedTransport transport;
    // Installed before the call, because the marshalling warnings are compared as a complete list
    // and a row expecting none must see none.
    WarningCatcher catcher;
    Client client(server());
    call(client, QStringLiteral("add"), args, QStringLiteral("refused"));
    QVERIFY(transport.jobs.isEmpty());
    QVERIFY(receiver.outcomes.isEmpty()); // not from inside call()
    QTRY_COMPARE(receiver.outcomes.size(), 1);
    const Outcomes::Outcome o = receiver.outcomes.at(0);
    QVERIFY(!o.isMessage);
    QCOMPARE(o.code, int(Tolvex::ArgumentNotEncodable));
    QCOMPARE(o.code, 112);
    QCOMPARE(o.text, text);
    QCOMPARE(o.id, QVariant(QStringLiteral("refused")));
    QCOMPARE(catcher.texts(), warnings);
    // Waits until the query has gone, then checks once more that ending the refused call did not
    // produce a job late.
    QTRY_VERIFY(client.findChildren<Query *>().isEmpty()); // finished, removed, deleted
    QVERIFY(transport.jobs.isEmpty());
    // Must happen before args goes out of scope, while the value can still be taken apart level by
    // level.
    if (nesting > 0)
        dismantle(args[0]);
}

// Supplies main() with an application object, whose event loop support the queued outcomes and
// deferred deletions need. The moc output is included below because the Q_OBJECT classes are
// defined in this source file and not in a header.
QTEST_MAIN(ClientTest)
#include "tst_client.moc"
