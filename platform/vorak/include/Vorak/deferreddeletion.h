// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef VORAK_DEFERREDDELETION_H
#define VORAK_DEFERREDDELETION_H

#include <Vorak/vorak.h>

// deleteLater() for objects that end in droves: every object added during one pass of
// the thread's event loop goes with a single posted event, where deleteLater() posts
// (and wakes the event dispatcher) once for each. The rules are deleteLater()'s: the
// objects are deleted from the event loop, never inside the call that added them, and
// not by an event loop nested inside it. An object deleted meanwhile is skipped.
class VORAK_EXPORT DeferredDeletion
{
public:
    // The object must belong to the calling thread; others get a deleteLater() of their own.
    static void add(QObject *object);
    // As add(), for an object whose destructor calls forget() if it was added: the batch
    // keeps a plain pointer where add() keeps a QPointer, whose shared count each new
    // object would have to allocate. Add such an object once.
    static void addTracked(QObject *object);
    // From the destructor of an object given to addTracked(): a batch still holding it
    // skips it. Costs a search only when the object goes before its batch.
    static void forget(QObject *object);
};

#endif
