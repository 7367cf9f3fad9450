// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Vorak/deferreddeletion.h>

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QVector>

namespace {

// One pass's objects; itself deleted by the one deferred delete it posts.
class Batch : public QObject
{
public:
    explicit Batch(int loopLevel) : loopLevel(loopLevel) {}
    ~Batch() override;

    const int loopLevel;
    QVector<QPointer<QObject>> objects;
};

// The batch objects join, per thread; a batch is joined only at the event-loop level it
// was posted from, since a deferred delete waits for the loop that posted it.
thread_local Batch *current = nullptr;

Batch::~Batch()
{
    // An object's destructor may add more (a query stopping its jobs): a new batch.
    if (current == this)
        current = nullptr;
    for (const QPointer<QObject> &object : qAsConst(objects))
        delete object.data();
}

} // namespace

void DeferredDeletion::add(QObject *object)
{
    QThread *const thread = QThread::currentThread();
    if (object->thread() != thread)
        return object->deleteLater();
    const int level = thread->loopLevel();
    if (!current || current->loopLevel != level) {
        current = new Batch(level);
        current->deleteLater();
    }
    current->objects.append(object);
}
