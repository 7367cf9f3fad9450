// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Load: many calls in flight on one client, many rounds, and clients in many threads.
// Every call gets exactly one outcome, with its own identifier and its own answer.
#include "faultserver.h"
#include "outcomes.h"

#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <functional>

#include <malloc.h>
#include <sys/resource.h>

using Tolvex::Client;

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A plain event loop: QTest's waits sleep 10 ms between rounds, which with the server in
// this same thread and calls sharing a few connections is most of the time.
bool waitFor(const std::function<bool()> &done, int msecs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

void issue(Client &client, Outcomes &receiver, int first, int count)
{
    for (int id = first; id < first + count; ++id)
        client.call(QStringLiteral("echo"), QVariantList{id}, &receiver, SLOT(onMessage(QVariantList, QVariant)),
                    &receiver, SLOT(onFault(int, QString, QVariant)), QVariant(id));
}

// Each of [first, first + count) came back once, as a message holding itself.
QString checkOutcomes(const QList<Outcomes::Outcome> &outcomes, int first, int count)
{
    if (outcomes.size() != count)
        return QStringLiteral("%1 outcomes for %2 calls").arg(outcomes.size()).arg(count);
    QVector<int> seen(count, 0);
    for (const Outcomes::Outcome &o : outcomes) {
        if (!o.isMessage)
            return QStringLiteral("fault %1: %2").arg(o.code).arg(o.text);
        const int id = o.id.toInt();
        if (id < first || id >= first + count || ++seen[id - first] != 1)
            return QStringLiteral("identifier %1 unexpected or repeated").arg(id);
        if (o.values != QVariantList{id})
            return QStringLiteral("call %1 got the answer of another call").arg(id);
    }
    return QString();
}

// Its own client in its own thread, all calls in flight at once.
class Worker : public QObject
{
public:
    Worker(const QUrl &url, int first, int count) : m_url(url), m_first(first), m_count(count) {}
    QString verdict = QStringLiteral("not run");

    void start()
    {
        // Made here so that client and receiver belong to this thread.
        m_client = new Client(m_url, this);
        m_receiver = new Outcomes;
        m_receiver->setParent(this);
        m_timer = startTimer(10);
        issue(*m_client, *m_receiver, m_first, m_count);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        if (m_receiver->outcomes.size() < m_count)
            return;
        killTimer(m_timer);
        verdict = checkOutcomes(m_receiver->outcomes, m_first, m_count);
        delete m_client;
        thread()->quit();
    }

private:
    QUrl m_url;
    int m_first;
    int m_count;
    Client *m_client = nullptr;
    Outcomes *m_receiver = nullptr;
    int m_timer = 0;
};

} // namespace

class HostileLoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void thousandInFlightTenRounds();
    void eightThreadsEachWithItsOwnClient();
};

void HostileLoadTest::initTestCase()
{
    // Eight threads with 16 connections each, on both sides of the loopback.
    rlimit files {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    if (files.rlim_cur < 1024 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = qMin<rlim_t>(files.rlim_max, 1024);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 400) {
        const QByteArray why = QByteArray("needs about 400 open files; the hard limit allows ")
                               + QByteArray::number(qulonglong(files.rlim_cur));
        QSKIP(why.constData());
    }
}

void HostileLoadTest::thousandInFlightTenRounds()
{
    const int inFlight = 1000;
    // TOLVEX_LOAD_ROUNDS=N soaks longer.
    const int rounds = qMax(10, qEnvironmentVariableIntValue("TOLVEX_LOAD_ROUNDS"));
    FaultServer server;
    QVERIFY(server.isListening());
    Client client(server.url(QStringLiteral("/echo")));
    Outcomes receiver;
    QVector<qint64> resident;

    for (int round = 0; round < rounds; ++round) {
        receiver.outcomes.clear();
        const int first = round * inFlight;
        issue(client, receiver, first, inFlight);
        QVERIFY2(waitFor([&] { return receiver.outcomes.size() >= inFlight; }, 120000),
                 qPrintable(QStringLiteral("round %1: %2 of %3 outcomes").arg(round).arg(receiver.outcomes.size()).arg(inFlight)));
        QTest::qWait(50); // strays would show up here
        const QString verdict = checkOutcomes(receiver.outcomes, first, inFlight);
        QVERIFY2(verdict.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(verdict)));
        // Finished queries are deleted from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(client.findChildren<Tolvex::Query *>().size(), 0);
#if defined(__GLIBC__)
        // 1,000 transfers at once leave free but resident pages behind; hand them back
        // so that what stays resident is what is still in use.
        malloc_trim(0);
#endif
        resident.append(residentKiB());
    }
    qInfo("resident KiB after each round: %s",
          qPrintable([&] { QStringList s; for (qint64 k : resident) s << QString::number(k); return s.join(QLatin1Char(' ')); }()));
#if defined(__SANITIZE_ADDRESS__)
    // ASan's quarantine holds freed memory; LeakSanitizer checks for leaks instead.
#else
    // A leak check, not a measurement: after warming up the process stays where it was.
    const qint64 margin = 16 * 1024;
    QVERIFY2(resident.last() <= resident.at(1) + margin,
             qPrintable(QStringLiteral("grew from %1 KiB to %2 KiB").arg(resident.at(1)).arg(resident.last())));
#endif
}

void HostileLoadTest::eightThreadsEachWithItsOwnClient()
{
    const int threads = 8;
    const int perThread = 200;
    FaultServer server; // answers from this thread's event loop
    QVector<QThread *> running;
    QVector<Worker *> workers;
    for (int t = 0; t < threads; ++t) {
        auto *thread = new QThread;
        auto *worker = new Worker(server.url(QStringLiteral("/echo")), t * perThread, perThread);
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, [worker] { worker->start(); });
        running.append(thread);
        workers.append(worker);
    }
    for (QThread *thread : qAsConst(running))
        thread->start();

    const bool done = QTest::qWaitFor(
        [&] {
            for (QThread *thread : qAsConst(running)) {
                if (!thread->isFinished())
                    return false;
            }
            return true;
        },
        120000);
    for (int t = 0; t < threads; ++t) {
        if (!done) {
            running.at(t)->quit();
            running.at(t)->wait();
        }
        QVERIFY2(workers.at(t)->verdict.isEmpty(), qPrintable(QStringLiteral("thread %1: %2").arg(t).arg(workers.at(t)->verdict)));
    }
    QVERIFY(done);
    qDeleteAll(workers);
    qDeleteAll(running);
}

QTEST_GUILESS_MAIN(HostileLoadTest)
#include "tst_hostile_load.moc"
