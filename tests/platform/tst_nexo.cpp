// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "httpfixture.h"

#include <Nexo/nexo.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using Meta = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Meta)

namespace {

const Meta xmlMeta = {{QStringLiteral("content-type"), QStringLiteral("Content-Type: text/xml; charset=utf-8")},
                      {QStringLiteral("ConnectTimeout"), QStringLiteral("50")}};

struct Outcome {
    int error = -1;
    QString message;
    QList<QByteArray> pieces;
    QByteArray body() const { return pieces.join(); }
};

// Runs one job to its result; checks that it reports once, from the event loop, and then
// disposes of itself. `onData` runs in the data slot.
Outcome run(Nexo::Job *job, const Meta &meta = xmlMeta, const std::function<void(Nexo::Job *)> &onData = {})
{
    Outcome outcome;
    for (const auto &pair : meta)
        job->addMetaData(pair.first, pair.second);
    QPointer<Nexo::Job> alive(job);
    QObject::connect(job, &Nexo::Job::data, job, [&outcome, onData](Nexo::Job *j, const QByteArray &piece) {
        outcome.pieces.append(piece);
        if (onData)
            onData(j);
    });
    QObject::connect(job, &Vorak::result, job, [&outcome](Vorak *j) {
        outcome.error = j->error();
        outcome.message = j->errorMessage();
    });
    QSignalSpy results(job, &Vorak::result);
    if (results.count() != 0) // never inside http_post
        return Outcome();
    if (!results.wait(30000))
        return outcome;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (alive || results.count() != 1)
        outcome.error = -2; // did not dispose of itself, or reported twice
    return outcome;
}

} // namespace

class TestNexo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // libcurl honours these; the tests talk to 127.0.0.1 directly.
        for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
    }
    void init() { fixture.reset(new HttpFixture); }
    void cleanup() { fixture.reset(); }

    void transfers_data();
    void transfers();
    void failures_data();
    void failures();
    void largeBodyInOrder();
    void headersAsReceived();
    void authentication_data();
    void authentication();
    void connectionsReused();
    void nothingCarriedToTheNextJob_data();
    void nothingCarriedToTheNextJob();
    void equalMetaDataEqualRequests();
    void eachJobToItsOwnUrl();
    void kill_data();
    void kill();
    void secondThread();
    void queueWaitsForAFreeConnection();
    void deadlineCountsTheWaitInTheQueue();
    void connectionsPerHostForTheThread();
    void https();
    void factorySeam();
    void makersReceivers();

private:
    std::unique_ptr<HttpFixture> fixture;
};

void TestNexo::transfers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("nestedLoop"); // the data slot runs an event loop of its own

    const QByteArray body = "<?xml version=\"1.0\" ?><methodCall/>";
    const QByteArray pieces = "<a>1</a><b>2</b><c>3</c>";
    QTest::newRow("whole") << "/echo" << body << 1 << false;
    QTest::newRow("in pieces") << "/pieces" << pieces << 1 << false;
    QTest::newRow("chunked") << "/chunked" << pieces << 1 << false;
    QTest::newRow("nested loop in data slot") << "/chunked" << pieces << 1 << true;
    QTest::newRow("slow answer") << "/slow" << QByteArray("<slow/>") << 1 << false;
    QTest::newRow("307 followed") << "/redirect/307?to=/echo" << body << 2 << false;
    QTest::newRow("308 followed") << "/redirect/308?to=/redirect/307%3Fto%3D/echo" << body << 3 << false;
}

void TestNexo::transfers()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    QFETCH(int, requests);
    QFETCH(bool, nestedLoop);
    fixture->pieces = {"<a>1</a>", "<b>2</b>", "<c>3</c>"};

    const QByteArray body = "<?xml version=\"1.0\" ?><methodCall/>";
    // The server sends the next piece only after the previous one came out of data().
    QList<qint64> announced; // announcedSize() at each piece
    const Outcome outcome = run(Nexo::http_post(fixture->url(path), body, Nexo::HideProgressInfo), xmlMeta,
                                [this, nestedLoop, &announced](Nexo::Job *job) {
                                    announced.append(job->announcedSize());
                                    fixture->sendNext();
                                    if (nestedLoop) // the next pieces and the end may arrive meanwhile
                                        QTest::qWait(100);
                                });
    QCOMPARE(outcome.error, 0);
    QVERIFY(outcome.message.isEmpty());
    QCOMPARE(outcome.body(), expected);
    if (path == QLatin1String("/pieces") || path == QLatin1String("/chunked"))
        QCOMPARE(outcome.pieces.size(), 3);
    // The final answer's Content-Length, from its first piece on; none for a chunked one.
    const qint64 length = path == QLatin1String("/chunked") ? -1 : expected.size();
    QVERIFY(!announced.isEmpty());
    for (const qint64 a : qAsConst(announced))
        QCOMPARE(a, length);
    QCOMPARE(fixture->requests.size(), requests);
    for (const HttpFixture::Request &r : qAsConst(fixture->requests)) { // redirects keep method and body
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.body, body);
    }
}

void TestNexo::failures_data()
{
    QTest::addColumn<QString>("url"); // PORT: the fixture's, REFUSED: a closed port
    QTest::addColumn<Meta>("meta");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    auto at = [](const QString &path) { return QStringLiteral("http://127.0.0.1:PORT") + path; };
    QTest::newRow("empty URL") << QString() << xmlMeta << int(Nexo::ErrorUnsupportedUrl) << "No URL given";
    QTest::newRow("other scheme") << "ftp://127.0.0.1:PORT/RPC2" << xmlMeta << int(Nexo::ErrorUnsupportedUrl)
                                  << "Unsupported URL scheme \"ftp\"";
    QTest::newRow("refused") << "http://127.0.0.1:REFUSED/RPC2" << xmlMeta << int(Nexo::ErrorCouldNotConnect)
                             << "Could not connect to http://127.0.0.1:REFUSED/RPC2";
    QTest::newRow("unknown host") << "http://no-such-host.invalid/RPC2" << xmlMeta << int(Nexo::ErrorUnknownHost)
                                  << "no-such-host.invalid";
    QTest::newRow("404") << at(QStringLiteral("/status/404")) << xmlMeta << int(Nexo::ErrorHttpStatus)
                         << "Server returned HTTP status 404 Not Found for http://127.0.0.1:PORT/status/404";
    QTest::newRow("500") << at(QStringLiteral("/status/500")) << xmlMeta << int(Nexo::ErrorHttpStatus)
                         << "HTTP status 500 Internal Server Error";
    QTest::newRow("no password shown") << "http://alice:topsecret@127.0.0.1:PORT/status/404" << xmlMeta
                                       << int(Nexo::ErrorHttpStatus) << "for http://alice@127.0.0.1:PORT/status/404";
    for (int status : {301, 302, 303})
        QTest::addRow("%d not followed", status) << at(QStringLiteral("/redirect/%1?to=/echo").arg(status)) << xmlMeta
                                                 << int(Nexo::ErrorRedirect) << "http://127.0.0.1:PORT/echo";
    QTest::newRow("too many hops") << at(QStringLiteral("/loop")) << xmlMeta << int(Nexo::ErrorRedirect) << "Too many redirects";
    QTest::newRow("307 to another scheme") << at(QStringLiteral("/redirect/307?to=ftp://127.0.0.1/x")) << xmlMeta
                                           << int(Nexo::ErrorRedirect) << "ftp://127.0.0.1/x";
    QTest::newRow("never answers") << at(QStringLiteral("/silent")) << Meta{{QStringLiteral("ConnectTimeout"), QStringLiteral("1")}}
                                   << int(Nexo::ErrorTimeout) << "no data for 1 s (ConnectTimeout)";
    QTest::newRow("closed without answer") << at(QStringLiteral("/close")) << xmlMeta << int(Nexo::ErrorConnectionBroken)
                                           << "http://127.0.0.1:PORT/close";
    QTest::newRow("bad timeout") << at(QStringLiteral("/echo")) << Meta{{QStringLiteral("ConnectTimeout"), QStringLiteral("soon")}}
                                 << int(Nexo::ErrorBadMetaData) << "\"soon\"";
    for (const char *key : {"Timeout", "MaxResponseSize", "MaxConnectionsPerHost"}) {
        for (const char *value : {"soon", "0", "-5"})
            QTest::addRow("%s %s", key, value) << at(QStringLiteral("/echo")) << (xmlMeta + Meta{{QLatin1String(key), QLatin1String(value)}})
                                               << int(Nexo::ErrorBadMetaData)
                                               << QStringLiteral("%1 \"%2\" is not a positive number").arg(QLatin1String(key), QLatin1String(value));
    }
    QTest::newRow("header injection") << at(QStringLiteral("/echo"))
                                      << Meta{{QStringLiteral("UserAgent"), QStringLiteral("x\r\nX-Evil: 1")}}
                                      << int(Nexo::ErrorBadMetaData) << "line break";
}

void TestNexo::failures()
{
    QFETCH(QString, url);
    QFETCH(Meta, meta);
    QFETCH(int, error);
    QFETCH(QString, text);

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QString::number(closed.serverPort());
    closed.close();
    const QString port = QString::number(fixture->port());
    url.replace(QLatin1String("REFUSED"), refused).replace(QLatin1String("PORT"), port);
    text.replace(QLatin1String("REFUSED"), refused).replace(QLatin1String("PORT"), port);

    const Outcome outcome = run(Nexo::http_post(QUrl(url), "<methodCall/>"), meta);
    QCOMPARE(outcome.error, error);
    QVERIFY2(outcome.message.contains(text), qPrintable(outcome.message));
    QVERIFY2(!outcome.message.contains(QLatin1String("topsecret")), qPrintable(outcome.message));
    // The page of an error status comes whole, for a caller that reads a fault in it;
    // no other failure hands on a byte.
    if (error == Nexo::ErrorHttpStatus)
        QCOMPARE(outcome.body(), QByteArray("<html><body>error page</body></html>"));
    else
        QVERIFY(outcome.pieces.isEmpty());
}

// Megabytes come in several rounds, the transfer waiting while a round's pieces go out:
// every byte arrives once and in order, also when the data slot runs an event loop.
void TestNexo::largeBodyInOrder()
{
    QByteArray body(6 << 20, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7 + i / 4093) % 26);
    for (const bool nestedLoop : {false, true}) {
        int slow = 0;
        const Outcome outcome = run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), body, Nexo::HideProgressInfo),
                                    xmlMeta, [nestedLoop, &slow](Nexo::Job *) {
                                        if (nestedLoop && slow++ % 64 == 0)
                                            QTest::qWait(1);
                                    });
        QCOMPARE(outcome.error, 0);
        QVERIFY(outcome.body() == body);
        QVERIFY(outcome.pieces.size() > 1);
    }
}

void TestNexo::headersAsReceived()
{
    const QByteArray body(1536 * 1024, 'x'); // large enough for libcurl to think of 100-continue
    const Meta meta = xmlMeta
        + Meta{{QStringLiteral("UserAgent"), QStringLiteral("first")},
               {QStringLiteral("UserAgent"), QStringLiteral("Tolvex-Test/1")},
               {QStringLiteral("Something"), QStringLiteral("kept")}};
    Nexo::Job *job = Nexo::http_post(fixture->url(QStringLiteral("/echo")), body);
    QCOMPARE(job->queryMetaData(QStringLiteral("Something")), QString()); // nothing yet
    job->addMetaData(QStringLiteral("Something"), QStringLiteral("kept"));
    QCOMPARE(job->queryMetaData(QStringLiteral("Something")), QStringLiteral("kept"));
    const Outcome outcome = run(job, meta);
    QCOMPARE(outcome.error, 0);
    QCOMPARE(outcome.body(), body);

    QCOMPARE(fixture->requests.size(), 1);
    const HttpFixture::Request &r = fixture->requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/xml; charset=utf-8"));
    QCOMPARE(r.headers.value("user-agent"), QByteArray("Tolvex-Test/1"));
    QCOMPARE(r.headers.value("content-length"), QByteArray::number(body.size()));
    QVERIFY(!r.headers.contains("expect"));
    QVERIFY(!r.headers.contains("accept-encoding")); // no compression asked for
    QVERIFY(!r.headers.contains("authorization"));
    QVERIFY(!r.headers.contains("something"));
}

void TestNexo::authentication_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<bool>("digestOnly");
    QTest::addColumn<int>("error");

    QTest::newRow("digest asked, digest offered") << "/digest" << "alice:s3cret" << true << 0;
    QTest::newRow("either, digest offered") << "/digest" << "alice:s3cret" << false << 0;
    QTest::newRow("either, basic offered") << "/basic" << "alice:s3cret" << false << 0;
    QTest::newRow("digest asked, basic offered") << "/basic" << "alice:s3cret" << true << int(Nexo::ErrorAuthentication);
    QTest::newRow("wrong password") << "/digest" << "alice:wrong" << true << int(Nexo::ErrorAuthentication);
    QTest::newRow("no credentials") << "/digest" << QString() << false << int(Nexo::ErrorAuthentication);
}

void TestNexo::authentication()
{
    QFETCH(QString, path);
    QFETCH(QString, userInfo);
    QFETCH(bool, digestOnly);
    QFETCH(int, error);

    QUrl url = fixture->url(path);
    url.setUserInfo(userInfo);
    Meta meta = xmlMeta;
    if (digestOnly)
        meta.append({QStringLiteral("WWW-Authenticate:"), QStringLiteral("Digest")});
    const Outcome outcome = run(Nexo::http_post(url, "<methodCall/>"), meta);
    QCOMPARE(outcome.error, error);
    if (error) {
        QVERIFY2(outcome.message.contains(QLatin1String("401 Unauthorized")), qPrintable(outcome.message));
        QVERIFY(!outcome.message.contains(QLatin1String("s3cret")));
    }
    QVERIFY(!fixture->requests.isEmpty());
    for (const HttpFixture::Request &r : qAsConst(fixture->requests)) {
        QVERIFY(!r.target.contains("alice")); // credentials never in the request line
        if (digestOnly)
            QVERIFY2(!r.headers.value("authorization").startsWith("Basic"), "credentials sent with Basic");
    }
}

void TestNexo::connectionsReused()
{
    for (int i = 0; i < 3; ++i)
        QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<call/>")).error, 0);
    QCOMPARE(fixture->requests.size(), 3);
    QCOMPARE(fixture->connections, 1);
}

void TestNexo::nothingCarriedToTheNextJob_data()
{
    QTest::addColumn<QString>("firstPath");
    QTest::addColumn<QString>("firstUserInfo");
    QTest::addColumn<Meta>("firstMeta"); // besides xmlMeta and a user agent

    QTest::newRow("after a user agent alone") << "/echo" << QString() << Meta();
    QTest::newRow("after Digest credentials") << "/digest" << "alice:s3cret" << Meta();
    QTest::newRow("after Basic credentials") << "/basic" << "alice:s3cret" << Meta();
    QTest::newRow("after a header and compression")
        << "/echo" << QString()
        << Meta{{QStringLiteral("Header:X-Token"), QStringLiteral("t0k3n")}, {QStringLiteral("AcceptEncoding"), QStringLiteral("gzip")}};
}

// Jobs of one thread share recycled transfer handles: nothing of one job's settings may
// reach the next one's request.
void TestNexo::nothingCarriedToTheNextJob()
{
    QFETCH(QString, firstPath);
    QFETCH(QString, firstUserInfo);
    QFETCH(Meta, firstMeta);

    QUrl first = fixture->url(firstPath);
    first.setUserInfo(firstUserInfo);
    const Meta withAgent = xmlMeta + Meta{{QStringLiteral("UserAgent"), QStringLiteral("first-agent")}} + firstMeta;
    QCOMPARE(run(Nexo::http_post(first, "<methodCall/>"), withAgent).error, 0);

    const int before = fixture->requests.size();
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<methodCall/>")).error, 0);
    QCOMPARE(fixture->requests.size(), before + 1);
    const HttpFixture::Request &r = fixture->requests.last();
    QVERIFY2(!r.headers.contains("authorization"), r.headers.value("authorization").constData());
    QVERIFY2(!r.headers.value("user-agent").contains("first-agent"), r.headers.value("user-agent").constData());
    QVERIFY2(!r.headers.contains("x-token"), r.headers.value("x-token").constData());
    QVERIFY2(!r.headers.contains("accept-encoding"), r.headers.value("accept-encoding").constData());
}

// Jobs with equal metadata share what they came to; a value that differs only in being
// null rather than empty is no equal value.
// A recycled handle keeps the URL it was given as long as the jobs go there: a job to
// another URL, or one that brings credentials, must not go where the one before went.
void TestNexo::eachJobToItsOwnUrl()
{
    const QList<QPair<QString, QString>> jobs = {
        {QStringLiteral("/echo"), QString()},
        {QStringLiteral("/echo?second"), QString()},
        {QStringLiteral("/basic"), QStringLiteral("alice:s3cret")},
        {QStringLiteral("/echo?second"), QString()},
        {QStringLiteral("/digest"), QStringLiteral("alice:s3cret")},
        {QStringLiteral("/redirect/307?to=/echo%3Fthird"), QString()},
        {QStringLiteral("/echo"), QString()},
    };
    for (const auto &job : jobs) {
        QUrl url = fixture->url(job.first);
        url.setUserInfo(job.second);
        const int before = fixture->requests.size();
        QCOMPARE(run(Nexo::http_post(url, "<methodCall/>"), xmlMeta).error, 0);
        QVERIFY(fixture->requests.size() > before);
        // The first request of the job; a redirect or a challenge may add more after it.
        QCOMPARE(QString::fromUtf8(fixture->requests.at(before).target), job.first);
    }
    QCOMPARE(QString::fromUtf8(fixture->requests.at(fixture->requests.size() - 2).target), QStringLiteral("/echo?third"));
}

void TestNexo::equalMetaDataEqualRequests()
{
    const Meta agent = xmlMeta + Meta{{QStringLiteral("UserAgent"), QStringLiteral("same-agent")}};
    for (int i = 0; i < 2; ++i)
        QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<methodCall/>"), agent).error, 0);
    QCOMPARE(fixture->requests.size(), 2);
    QCOMPARE(fixture->requests.at(1).headers, fixture->requests.at(0).headers);
    QCOMPARE(fixture->requests.at(1).headers.value("user-agent"), QByteArray("same-agent"));

    const Meta noDeadline = xmlMeta + Meta{{QStringLiteral("Timeout"), QString()}};
    const Meta emptyDeadline = xmlMeta + Meta{{QStringLiteral("Timeout"), QStringLiteral("")}};
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<methodCall/>"), noDeadline).error, 0);
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<methodCall/>"), emptyDeadline).error,
             int(Nexo::ErrorBadMetaData));
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<methodCall/>"), noDeadline).error, 0);
}

void TestNexo::kill_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("when");
    QTest::newRow("before it starts") << "/echo" << "at once";
    QTest::newRow("from the data slot") << "/pieces" << "in data";
    QTest::newRow("while waiting for the answer") << "/silent" << "after request";
}

void TestNexo::kill()
{
    QFETCH(QString, path);
    QFETCH(QString, when);
    fixture->pieces = {"<a/>", "<b/>"};

    QPointer<Nexo::Job> job = Nexo::http_post(fixture->url(path), "<call/>");
    QSignalSpy results(job.data(), &Vorak::result);
    int pieces = 0;
    connect(job.data(), &Nexo::Job::data, this, [&pieces](Nexo::Job *j) {
        ++pieces;
        QVERIFY(j->kill(Vorak::Quietly));
    });
    if (when == QLatin1String("at once")) {
        QVERIFY(job->kill(Vorak::Quietly));
    } else if (when == QLatin1String("after request")) {
        QTRY_COMPARE_WITH_TIMEOUT(fixture->requests.size(), 1, 10000);
        QVERIFY(job->kill(Vorak::Quietly));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(pieces, 1, 10000);
    }

    QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 10000); // disposed of itself
    fixture->sendNext();
    QTest::qWait(100); // room for anything that should not happen
    QCOMPARE(results.count(), 0);
    QCOMPARE(pieces, when == QLatin1String("in data") ? 1 : 0);
    if (when == QLatin1String("at once"))
        QVERIFY(fixture->requests.isEmpty());

    // The thread's transfers go on as before.
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<after/>")).body(), QByteArray("<after/>"));
}

namespace {

// Jobs in flight together; each result recorded by index (-1 until it came).
struct Batch
{
    QVector<int> errors;
    QStringList messages;
    QList<QByteArray> bodies;
    QVector<QPointer<Nexo::Job>> jobs;

    Nexo::Job *add(const QUrl &url, const Meta &meta)
    {
        const int index = errors.size();
        errors.append(-1);
        messages.append(QString());
        bodies.append(QByteArray());
        Nexo::Job *job = Nexo::http_post(url, "<methodCall/>");
        for (const auto &pair : meta)
            job->addMetaData(pair.first, pair.second);
        QObject::connect(job, &Nexo::Job::data, job, [this, index](Nexo::Job *, const QByteArray &piece) { bodies[index] += piece; });
        QObject::connect(job, &Vorak::result, job, [this, index](Vorak *j) {
            errors[index] = j->error();
            messages[index] = j->errorMessage();
        });
        jobs.append(job);
        return job;
    }
    bool wait() { return QTest::qWaitFor([this] { return !errors.contains(-1); }, 30000); }
};

} // namespace

// Six calls share one connection: the last waits for 1.5 s, longer than its
// ConnectTimeout, which counts only from its own start.
void TestNexo::queueWaitsForAFreeConnection()
{
    const Meta meta = xmlMeta + Meta{{QStringLiteral("ConnectTimeout"), QStringLiteral("1")},
                                     {QStringLiteral("MaxConnectionsPerHost"), QStringLiteral("1")}};
    Batch batch;
    for (int i = 0; i < 6; ++i)
        batch.add(fixture->url(QStringLiteral("/slow")), meta);
    QVERIFY(batch.wait());
    for (int i = 0; i < 6; ++i) {
        QVERIFY2(batch.errors.at(i) == 0, qPrintable(batch.messages.at(i)));
        QCOMPARE(batch.bodies.at(i), QByteArray("<slow/>"));
    }
    QCOMPARE(fixture->connections, 1); // kept alive and reused, one call after the other
    QCOMPARE(fixture->requests.size(), 6);
}

void TestNexo::deadlineCountsTheWaitInTheQueue()
{
    const Meta one = xmlMeta + Meta{{QStringLiteral("MaxConnectionsPerHost"), QStringLiteral("1")}};
    Batch batch;
    Nexo::Job *blocker = batch.add(fixture->url(QStringLiteral("/silent")), one);
    batch.add(fixture->url(QStringLiteral("/echo")), one + Meta{{QStringLiteral("Timeout"), QStringLiteral("300")}});
    QVERIFY(QTest::qWaitFor([&] { return batch.errors.at(1) != -1; }, 10000));
    QCOMPARE(batch.errors.at(1), int(Nexo::ErrorTimeout));
    QVERIFY2(batch.messages.at(1).contains(QLatin1String("deadline of 0.3 s")), qPrintable(batch.messages.at(1)));
    QCOMPARE(fixture->requests.size(), 1); // it never got a connection

    // The slot of a killed job goes to the next one.
    batch.add(fixture->url(QStringLiteral("/echo")), one);
    QTest::qWait(50);
    QCOMPARE(batch.errors.at(2), -1);
    blocker->kill(Vorak::Quietly);
    QVERIFY(QTest::qWaitFor([&] { return batch.errors.at(2) != -1; }, 10000));
    QCOMPARE(batch.errors.at(2), 0);
    QCOMPARE(batch.bodies.at(2), QByteArray("<methodCall/>"));
}

void TestNexo::connectionsPerHostForTheThread()
{
    QCOMPARE(Nexo::maximumConnectionsPerHost(), Nexo::DefaultMaximumConnectionsPerHost);
    Nexo::setMaximumConnectionsPerHost(2);
    QCOMPARE(Nexo::maximumConnectionsPerHost(), 2);
    Batch batch;
    for (int i = 0; i < 5; ++i)
        batch.add(fixture->url(QStringLiteral("/slow")), xmlMeta);
    // Another host (127.0.0.1 and localhost are two) has slots of its own.
    batch.add(QUrl(fixture->url(QStringLiteral("/slow")).toString().replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"))),
              xmlMeta);
    const bool done = batch.wait();
    Nexo::setMaximumConnectionsPerHost(0);
    QVERIFY(done);
    QCOMPARE(Nexo::maximumConnectionsPerHost(), Nexo::DefaultMaximumConnectionsPerHost);
    QCOMPARE(batch.errors, QVector<int>(6, 0));
    QCOMPARE(fixture->connections, 3);
}

void TestNexo::secondThread()
{
    struct Seen {
        std::atomic<int> done{0};
        int errors[2] = {-1, -1};
        QByteArray bodies[2];
        bool inWorker[2] = {false, false};
        std::atomic<bool> silentReported{false};
        Nexo::Job *silent = nullptr;
    } seen;

    QThread worker;
    worker.start();
    QObject anchor;
    anchor.moveToThread(&worker);
    const QUrl url = fixture->url(QStringLiteral("/echo"));

    // Runs in the worker thread; the second job is made from the first one's result slot.
    std::function<void(int)> post = [&](int index) {
        Nexo::Job *job = Nexo::http_post(url, "<thread/>" + QByteArray::number(index));
        QObject::connect(job, &Nexo::Job::data, job, [&seen, index](Nexo::Job *, const QByteArray &piece) {
            seen.bodies[index] += piece;
        });
        QObject::connect(job, &Vorak::result, job, [&, index](Vorak *j) {
            seen.errors[index] = j->error();
            seen.inWorker[index] = QThread::currentThread() == &worker && j->thread() == &worker;
            if (index == 0)
                post(1);
            ++seen.done;
        });
    };
    QMetaObject::invokeMethod(&anchor, [&] {
        post(0);
        // Still waiting for its answer when the thread ends.
        seen.silent = Nexo::http_post(fixture->url(QStringLiteral("/silent")), "<silent/>");
        QObject::connect(seen.silent, &Vorak::result, [&seen] { seen.silentReported = true; });
    }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(seen.done.load(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->requests.size(), 3, 30000);
    worker.quit();
    QVERIFY(worker.wait(30000)); // the thread's multi handle goes with it

    for (int i = 0; i < 2; ++i) {
        QCOMPARE(seen.errors[i], 0);
        QCOMPARE(seen.bodies[i], "<thread/>" + QByteArray::number(i));
        QVERIFY(seen.inWorker[i]);
    }
    // The two echo calls shared a connection; the silent one needed its own.
    QCOMPARE(fixture->connections, 2);
    QVERIFY(!seen.silentReported);
    delete seen.silent; // its thread is gone, so nothing else ever will
}

void TestNexo::https()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile ext(dir.filePath(QStringLiteral("server.ext")));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Tolvex Test CA"),
                          QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                          QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ec
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                          QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
    };
    for (const QStringList &args : steps) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openssl, args);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(TOLVEX_TEST_PYTHON),
                 {QStringLiteral(TOLVEX_TEST_DATA_DIR "/tls_server.py"), dir.filePath(QStringLiteral("server.pem")),
                  dir.filePath(QStringLiteral("server.key"))});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 30000);
    const QString port = QString::fromLatin1(server.readLine().trimmed());
    auto url = [&port](const QString &host, const QString &path) {
        return QUrl(QStringLiteral("https://%1:%2%3").arg(host, port, path));
    };
    struct Finally {
        QProcess &p;
        ~Finally()
        {
            Nexo::setCaCertificatesFile(QString());
            p.kill();
            p.waitForFinished();
        }
    } finally{server};

    const QString echo = QStringLiteral("/echo");
    const QString local = QStringLiteral("127.0.0.1");
    Outcome untrusted = run(Nexo::http_post(url(local, echo), "<tls/>"));
    QCOMPARE(untrusted.error, int(Nexo::ErrorSsl));
    QVERIFY2(untrusted.message.contains(url(local, echo).toString()), qPrintable(untrusted.message));

    Nexo::setCaCertificatesFile(dir.filePath(QStringLiteral("ca.pem")));
    const Outcome trusted = run(Nexo::http_post(url(local, echo), "<tls/>"));
    QCOMPARE(trusted.error, 0);
    QCOMPARE(trusted.body(), QByteArray("<tls/>"));

    // The host name is checked as well: the certificate names 127.0.0.1 only.
    QCOMPARE(run(Nexo::http_post(url(QStringLiteral("localhost"), echo), "<tls/>")).error, int(Nexo::ErrorSsl));

    const QString toHttp = QStringLiteral("/to-http?") + fixture->url(echo).toString();
    const Outcome downgrade = run(Nexo::http_post(url(local, toHttp), "<tls/>"));
    QCOMPARE(downgrade.error, int(Nexo::ErrorRedirect));
    QVERIFY2(downgrade.message.contains(QLatin1String("https to http")), qPrintable(downgrade.message));
    QVERIFY(fixture->requests.isEmpty());
}

// Scripted jobs stand in for the network where a test needs exact control.
class ScriptJob : public Nexo::Job
{
public:
    ScriptJob(bool autoPlay = true)
    {
        if (autoPlay)
            QTimer::singleShot(0, this, [this] { play(); });
    }
    bool refuseKill = false;
    void play()
    {
        emitData("<a/>");
        emitData("<b/>");
        setError(Nexo::ErrorConnectionBroken);
        setErrorText(QStringLiteral("scripted"));
        emitResult();
    }

protected:
    bool doKill() override { return !refuseKill; }
};

// The maker's receivers hear each piece and the result before any connection does, and
// nothing once the maker has let go of the job by a quiet kill, even a kill the job refused.
void TestNexo::makersReceivers()
{
    QStringList heard;
    const auto onData = [](void *log, Nexo::Job *, const QByteArray &piece) {
        static_cast<QStringList *>(log)->append(QString::fromLatin1("receiver " + piece));
    };
    const auto onResult = [](void *log, Vorak *) { static_cast<QStringList *>(log)->append(QStringLiteral("receiver result")); };
    const auto listen = [&heard, onData, onResult](ScriptJob *job) {
        job->setDataReceiver(onData, &heard);
        job->setResultReceiver(onResult, &heard);
        connect(job, &Nexo::Job::data, job, [&heard](Nexo::Job *, const QByteArray &piece) {
            heard.append(QString::fromLatin1("signal " + piece));
        });
        connect(job, &Vorak::result, job, [&heard] { heard.append(QStringLiteral("signal result")); });
    };

    auto *told = new ScriptJob(false);
    listen(told);
    told->play();
    QCOMPARE(heard, (QStringList{QStringLiteral("receiver <a/>"), QStringLiteral("signal <a/>"), QStringLiteral("receiver <b/>"),
                                 QStringLiteral("signal <b/>"), QStringLiteral("receiver result"), QStringLiteral("signal result")}));

    heard.clear();
    auto *refusing = new ScriptJob(false);
    refusing->refuseKill = true;
    listen(refusing);
    QVERIFY(!refusing->kill(Vorak::Quietly));
    refusing->play();
    QCOMPARE(heard, (QStringList{QStringLiteral("signal <a/>"), QStringLiteral("signal <b/>"), QStringLiteral("signal result")}));
    QTest::qWait(0); // both jobs delete themselves from the event loop
}

void TestNexo::factorySeam()
{
    QList<QUrl> seen;
    Nexo::setJobFactory([&seen](const QUrl &url, const QByteArray &, Nexo::JobFlags) -> Nexo::Job * {
        seen.append(url);
        return seen.size() == 1 ? nullptr : new ScriptJob;
    });
    const QUrl url(QStringLiteral("http://example.invalid/RPC2"));
    QCOMPARE(Nexo::http_post(url, "x"), static_cast<Nexo::Job *>(nullptr));
    const Outcome scripted = run(Nexo::http_post(url, "x"));
    Nexo::setJobFactory(Nexo::JobFactory());
    QCOMPARE(seen, QList<QUrl>() << url << url);
    QCOMPARE(scripted.error, int(Nexo::ErrorConnectionBroken));
    QCOMPARE(scripted.message, QStringLiteral("scripted"));
    QCOMPARE(scripted.pieces, QList<QByteArray>() << "<a/>" << "<b/>");

    // Back to real transfers.
    QCOMPARE(run(Nexo::http_post(fixture->url(QStringLiteral("/echo")), "<real/>")).body(), QByteArray("<real/>"));
}

QTEST_GUILESS_MAIN(TestNexo)
#include "tst_nexo.moc"
