// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef WARNINGCATCHER_H
#define WARNINGCATCHER_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Collects the messages of the library's category while it lives.
class WarningCatcher
{
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    WarningCatcher()
    {
        // The list is static because a message handler is a plain function with no object to
        // reach. All catchers share it, so a new one discards what an earlier one collected.
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handler);
    }
    // Puts back the handler found at construction, so overlapping catchers must end in reverse
    // order.
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }

    QStringList texts() const
    {
        QStringList result;
        for (const Message &m : qAsConst(s_messages))
            result.append(m.text);
        return result;
    }
    const QList<Message> &messages() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Takes every severity of this one category; other messages are neither kept nor passed to
        // the previous handler.
        if (context.category && qstrcmp(context.category, "orvo.tolvexclient") == 0)
            s_messages.append({type, QString::fromLatin1(context.category), text});
    }

    static inline QList<Message> s_messages;
    QtMessageHandler m_previous;
};

#endif
