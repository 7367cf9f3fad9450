// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Vorak/deferreddeletion.h>

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <utility>

namespace {

// One pass's objects; itself deleted by the one deferred delete it posts.
class Batch : public QObject
{
public:
    explicit Batch(int loopLevel);
    ~Batch() override;

    struct Entry
    {
        QPointer<QObject> guarded; // from add()
        QObject *tracked;          // from addTracked(); null once forgotten
    };

    const int loopLevel;
    QVector<Entry> entries;
    Batch *next; // the thread's batches not yet deleted, newest first
};

// The batch objects join, per thread; a batch is joined only at the event-loop level it
// was posted from, since a deferred delete waits for the loop that posted it.
thread_local Batch *current = nullptr;
thread_local Batch *undeleted = nullptr; // where forget() looks
thread_local QObject *deletingNow = nullptr; // deleted by its batch: nothing to forget

Batch::Batch(int loopLevel)
    : loopLevel(loopLevel)
    , next(undeleted)
{
    undeleted = this;
    entries.reserve(8); // a call's job and query, and most passes end a few calls
}

Batch::~Batch()
{
    // An object's destructor may add more (a query stopping its jobs): a new batch.
    if (current == this)
        current = nullptr;
    // By index, and still in the list: a destructor may delete an object further on.
    for (int i = 0; i < entries.size(); ++i) {
        Entry &entry = entries[i];
        if (QObject *const object = entry.tracked) {
            entry.tracked = nullptr;
            QObject *const outer = deletingNow;
            deletingNow = object;
            delete object;
            deletingNow = outer;
        } else {
            delete entry.guarded.data();
        }
    }
    for (Batch **link = &undeleted; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

// The object joins this pass's batch, made when it is the first; an object of another
// thread gets a deleteLater() of its own.
void join(QObject *object, Batch::Entry entry)
{
    QThread *const thread = QThread::currentThread();
    if (object->thread() != thread)
        return object->deleteLater();
    const int level = thread->loopLevel();
    if (!current || current->loopLevel != level) {
        current = new Batch(level);
        current->deleteLater();
    }
    current->entries.append(std::move(entry));
}

} // namespace

void DeferredDeletion::add(QObject *object)
{
    join(object, Batch::Entry{object, nullptr});
}

void DeferredDeletion::addTracked(QObject *object)
{
    join(object, Batch::Entry{QPointer<QObject>(), object});
}

void DeferredDeletion::forget(QObject *object)
{
    if (object == deletingNow)
        return;
    for (Batch *batch = undeleted; batch; batch = batch->next) {
        for (Batch::Entry &entry : batch->entries) {
            if (entry.tracked == object) {
                entry.tracked = nullptr;
                return;
            }
        }
    }
}
