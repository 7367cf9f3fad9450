// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCLIENT_MEMBERLOOKUP_P_H
#define TOLVEXCLIENT_MEMBERLOOKUP_P_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>

namespace Tolvex {

// Connects a signal to a receiver's member named by SLOT()/SIGNAL() text, as the
// text-based QObject::connect does, but finds each (signal, receiver type, text) once:
// a client connects the same few receivers call after call, and the text lookup
// (decode, scan the receiver's methods, perhaps normalise) was most of a call's cost.
// Texts that name no compatible member are not remembered and go to Qt's own connect
// every time, so they are declined, with Qt's warning, exactly as before.
class MemberLookup
{
public:
    // signalText is the signal as SIGNAL() writes it, for Qt's connect and its warnings.
    QMetaObject::Connection connect(const QObject *sender, const QMetaMethod &signal, const char *signalText,
                                    const QObject *receiver, const char *member);

    // Method indices of the static QMetaObject: a connection between members whose
    // arguments are known to match, without the signature texts that
    // QObject::connect(QMetaMethod...) builds and compares on every call.
    static QMetaObject::Connection connectIndices(const QObject *sender, int signal, const QObject *receiver, int method)
    {
        return QMetaObject::connect(sender, signal, receiver, method, Qt::AutoConnection);
    }

private:
    // With the signal: whether a member suits it depends on the signal's arguments.
    struct Key
    {
        const QMetaObject *type;
        int signal;
        QByteArray text;
        bool operator==(const Key &other) const
        {
            return type == other.type && signal == other.signal && text == other.text;
        }
    };
    friend uint qHash(const Key &key, uint seed)
    {
        return ::qHash(key.text, seed) ^ ::qHash(key.type, seed) ^ ::qHash(key.signal, seed);
    }

    static int find(const QMetaObject *type, const QMetaMethod &signal, const char *member);

    QHash<Key, int> m_found; // method index in its meta-object
    // The last few found, compared as they are: cheaper than hashing the text, and a client
    // mostly gives the same message and fault members call after call.
    struct Recent
    {
        const QMetaObject *type = nullptr;
        int signal = -1;
        QByteArray text;
        int index = -1;
    };
    Recent m_recent[4];
    unsigned m_nextRecent = 0;
};

} // namespace Tolvex

#endif
