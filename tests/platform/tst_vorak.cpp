// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Vorak/deferreddeletion.h>
#include <Vorak/vorak.h>

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {

class Job : public Vorak
{
public:
    bool refuseKill = false;
    int kills = 0;
    void finish(int code)
    {
        setError(code);
        setErrorText(code ? QStringLiteral("failed") : QString());
        emitResult();
    }

protected:
    bool doKill() override
    {
        ++kills;
        return !refuseKill;
    }
};

// Tells its batch when it goes first, as addTracked() asks, if it was added that way.
class Tracked : public QObject
{
public:
    ~Tracked() override
    {
        if (added)
            DeferredDeletion::forget(this);
    }
    bool added = false;
};

// add() or addTracked(), as the row says.
void schedule(QObject *object, bool tracked)
{
    if (!tracked)
        return DeferredDeletion::add(object);
    static_cast<Tracked *>(object)->added = true;
    DeferredDeletion::addTracked(object);
}

void disposeLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestVorak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultOnceThenGone_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 105;
    }

    void resultOnceThenGone()
    {
        QFETCH(int, code);
        QPointer<Job> job = new Job;
        QSignalSpy results(job.data(), &Vorak::result);
        job->finish(code);
        job->finish(7); // a second result is not emitted
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.first().first().value<Vorak *>(), static_cast<Vorak *>(job.data()));
        QCOMPARE(job->error(), code);
        QCOMPARE(job->errorMessage().isEmpty(), code == 0);
        QVERIFY(!job->kill(Vorak::Quietly)); // already finished
        QCOMPARE(job->kills, 0);
        disposeLater();
        QVERIFY(job.isNull());
    }

    void kill_data()
    {
        QTest::addColumn<int>("verbosity");
        QTest::newRow("quietly") << int(Vorak::Quietly);
        QTest::newRow("with result") << int(Vorak::EmitResult);
    }

    void kill()
    {
        QFETCH(int, verbosity);
        QPointer<Job> job = new Job;
        QSignalSpy results(job.data(), &Vorak::result);
        QVERIFY(job->kill(Vorak::KillVerbosity(verbosity)));
        QCOMPARE(job->kills, 1);
        job->finish(0); // work that ends after the kill reports nothing
        QVERIFY(!job->kill(Vorak::Quietly));
        if (verbosity == Vorak::Quietly) {
            QCOMPARE(results.count(), 0);
        } else {
            QCOMPARE(results.count(), 1);
            QCOMPARE(job->error(), int(Vorak::KilledJobError));
            QVERIFY(!job->errorMessage().isEmpty());
        }
        disposeLater();
        QVERIFY(job.isNull());
    }

    void refusedKill()
    {
        QPointer<Job> job = new Job;
        job->refuseKill = true;
        QSignalSpy results(job.data(), &Vorak::result);
        QVERIFY(!job->kill(Vorak::Quietly));
        disposeLater();
        QVERIFY(!job.isNull()); // still running
        job->finish(0);
        QCOMPARE(results.count(), 1);
        disposeLater();
        QVERIFY(job.isNull());
    }
    void deferredDeletion_data()
    {
        QTest::addColumn<bool>("tracked");
        QTest::newRow("guarded") << false;
        QTest::newRow("tracked") << true;
    }

    // Many objects, one batch: none goes inside the pass that added it, nor in an event
    // loop nested in that pass; all go when that pass's loop gets control back. One
    // deleted meanwhile is skipped, so is one that another's destructor deletes first, and
    // one whose destructor adds more starts a new batch.
    void deferredDeletion()
    {
        QFETCH(bool, tracked);
        QPointer<QObject> first = new Tracked;
        QPointer<QObject> gone = new Tracked;
        QPointer<QObject> later = new Tracked;
        QPointer<QObject> fromDestructor;
        QPointer<QObject> adder = new Tracked;
        connect(adder.data(), &QObject::destroyed, [&fromDestructor, tracked] {
            fromDestructor = new Tracked;
            schedule(fromDestructor, tracked);
        });
        QPointer<QObject> victim = new Tracked;
        QPointer<QObject> killer = new Tracked;
        connect(killer.data(), &QObject::destroyed, [&victim] { delete victim.data(); });
        bool aliveInNestedLoop = false;
        QEventLoop outer;
        QTimer::singleShot(0, [&] {
            for (QObject *o : {first.data(), gone.data(), adder.data(), killer.data(), victim.data()})
                schedule(o, tracked);
            delete gone.data();
            QEventLoop nested;
            QTimer::singleShot(0, [&] {
                schedule(later, tracked); // from the nested loop: goes when that one returns
                QTimer::singleShot(0, &nested, &QEventLoop::quit);
            });
            nested.exec();
            aliveInNestedLoop = first && adder && killer && victim;
            QVERIFY(later.isNull());
            QTimer::singleShot(0, &outer, &QEventLoop::quit);
        });
        outer.exec();
        QVERIFY(aliveInNestedLoop);
        QVERIFY(first.isNull());
        QVERIFY(adder.isNull());
        QVERIFY(killer.isNull());
        QVERIFY(victim.isNull());
        QVERIFY(fromDestructor);
        disposeLater();
        QVERIFY(fromDestructor.isNull());
    }

    // An object of another thread is that thread's to delete.
    void deferredDeletionElsewhere()
    {
        QThread thread;
        QPointer<QObject> object = new QObject;
        object->moveToThread(&thread);
        DeferredDeletion::add(object);
        QVERIFY(object);
        thread.start();
        QTRY_VERIFY(object.isNull());
        thread.quit();
        QVERIFY(thread.wait());
    }
};

QTEST_GUILESS_MAIN(TestVorak)
#include "tst_vorak.moc"
