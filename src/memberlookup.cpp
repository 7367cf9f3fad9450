// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Receivers' members by text, looked up once per receiver type.
#include "memberlookup_p.h"

namespace Tolvex {

namespace {

// The codes SLOT() and SIGNAL() put before the signature.
constexpr char SlotCode = '1';
constexpr char SignalCode = '2';

int indexOf(const QMetaObject *type, char code, const char *signature)
{
    return code == SlotCode ? type->indexOfSlot(signature) : type->indexOfSignal(signature);
}

} // namespace

// The member Qt's text-based connect would take for this signal, or -1 when it would
// decline the connection.
int MemberLookup::find(const QMetaObject *type, const QMetaMethod &signal, const char *member)
{
    const char code = member[0];
    if (code != SlotCode && code != SignalCode)
        return -1;
    const char *signature = member + 1;
    int index = indexOf(type, code, signature);
    if (index < 0)
        index = indexOf(type, code, QMetaObject::normalizedSignature(signature).constData());
    if (index < 0)
        return -1;
    const QMetaMethod method = type->method(index);
    return QMetaObject::checkConnectArgs(signal, method) ? index : -1;
}

QMetaObject::Connection MemberLookup::connect(const QObject *sender, const QMetaMethod &signal, const char *signalText,
                                              const QObject *receiver, const char *member)
{
    if (!sender || !receiver || !member || !*member)
        return QObject::connect(sender, signalText, receiver, member); // declined, with Qt's warning
    const QMetaObject *type = receiver->metaObject();
    const int signalIndex = signal.methodIndex();
    for (const Recent &recent : m_recent) {
        if (recent.type == type && recent.signal == signalIndex && qstrcmp(recent.text.constData(), member) == 0)
            return connectIndices(sender, signalIndex, receiver, recent.index);
    }
    Key key{type, signalIndex, QByteArray::fromRawData(member, int(qstrlen(member)))};
    auto it = m_found.constFind(key);
    if (it == m_found.cend()) {
        const int index = find(type, signal, member);
        if (index < 0) {
            // Qt's decline, and its warning, are the caller's answer.
            return QObject::connect(sender, signalText, receiver, member);
        }
        key.text = QByteArray(member); // the caller's text may not outlive this call
        it = m_found.insert(key, index);
    }
    m_recent[m_nextRecent++ % (sizeof(m_recent) / sizeof(m_recent[0]))] = {type, signalIndex, it.key().text, it.value()};
    // The arguments were checked when the member was found.
    return connectIndices(sender, signalIndex, receiver, it.value());
}

} // namespace Tolvex
