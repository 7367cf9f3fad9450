// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef VORAK_DESTRUCTIONGUARD_H
#define VORAK_DESTRUCTIONGUARD_H

// Tells code up the stack that the object it runs in was deleted by a receiver it called,
// as a QPointer would, without the shared count a QPointer makes each new object allocate.
// The object holds an Anchor, destroyed with it, or a plain flag pointer whose target its
// destructor sets; each Guard on the stack sees that.
class DestructionGuard
{
public:
    class Anchor
    {
    public:
        Anchor() = default;
        Anchor(const Anchor &) = delete;
        Anchor &operator=(const Anchor &) = delete;
        ~Anchor()
        {
            if (m_flag)
                *m_flag = true;
        }

    private:
        friend class DestructionGuard;
        bool *m_flag = nullptr; // the innermost guard's
    };

    explicit DestructionGuard(Anchor &anchor)
        : DestructionGuard(anchor.m_flag)
    {
    }
    // slot: null, or the flag of the guard further up; the destructor sets *slot if not null.
    explicit DestructionGuard(bool *&slot)
        : m_slot(slot)
        , m_outer(slot)
    {
        slot = &m_gone;
    }
    DestructionGuard(const DestructionGuard &) = delete;
    DestructionGuard &operator=(const DestructionGuard &) = delete;
    ~DestructionGuard()
    {
        if (!m_gone)
            m_slot = m_outer;
        else if (m_outer)
            *m_outer = true; // the guards further up learn it too
    }

    bool isGone() const { return m_gone; }

private:
    bool *&m_slot;
    bool *const m_outer;
    bool m_gone = false;
};

#endif
