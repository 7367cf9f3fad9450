// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEX_TESTS_CODECTEST_H
#define TOLVEX_TESTS_CODECTEST_H

#include <TolvexClient/tolvexclient_log.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/qnumeric.h>

#include <cmath>

// Records every message of the library's category while it lives; others go on to
// the handler that was installed before.
class WarningCapture
{
public:
    // Copies what a check needs out of the log context, which Qt lends only for the duration of
    // the handler call.
    struct Message
    {
        QtMsgType type;
        QByteArray category;
        QString text;
        bool hasSourceContext;
    };

    // Qt's handler is a plain function without user data, so the list and the saved handler are
    // static and shared. Only one capture may live at a time. The list is emptied first, so each
    // capture starts from nothing.
    WarningCapture()
    {
        messages().clear();
        previous() = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(previous()); }
    // A copy's destructor would install the saved handler a second time.
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;

    static QList<Message> &messages()
    {
        static QList<Message> list;
        return list;
    }

    // The texts, after checking that each came as a warning of the category
    // with no file, line or function attached.
    static QStringList texts()
    {
        QStringList result;
        for (const Message &m : qAsConst(messages())) {
            // A message of the wrong kind keeps its text behind a marker, so the comparison with
            // the expected texts fails and still shows what arrived.
            if (m.type != QtWarningMsg || m.category != "orvo.tolvexclient" || m.hasSourceContext)
                result.append(QStringLiteral("<not a plain category warning> ") + m.text);
            else
                result.append(m.text);
        }
        return result;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // The names are compared by content, since the context carries only a C string.
        if (context.category && qstrcmp(context.category, TOLVEXCLIENT_LOG().categoryName()) == 0) {
            messages().append({type, QByteArray(context.category), text,
                               context.file != nullptr || context.line != 0 || context.function != nullptr});
        } else if (previous()) {
            previous()(type, context, text);
        }
    }
};

// Same type and same value, all the way down: QVariant's own == converts between
// types (1 == "1") and ignores a date-time's time spec.
inline bool sameVariant(const QVariant &a, const QVariant &b)
{
    // From here on both sides have the same type, so switching on one of them is enough.
    if (a.userType() != b.userType() || a.isValid() != b.isValid())
        return false;
    switch (a.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (!sameVariant(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        // The map's keys come sorted, so equal key lists mean that each lookup below finds an
        // entry and does not fall back to a default.
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            if (!sameVariant(it.value(), mb.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::QDateTime: {
        const QDateTime da = a.toDateTime();
        const QDateTime db = b.toDateTime();
        if (da.isValid() != db.isValid())
            return false;
        // Equality of date-times compares instants: 14:00Z equals 16:00+02:00. The spec and the
        // offset tell such pairs apart. Two invalid date-times count as the same.
        return !da.isValid() || (da == db && da.timeSpec() == db.timeSpec() && da.offsetFromUtc() == db.offsetFromUtc());
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN is unequal to itself and 0.0 equals -0.0, so both cases need their own test.
        return (qIsNaN(x) && qIsNaN(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case QMetaType::UnknownType:
        return true;
    default:
        return a == b;
    }
}

inline QString describe(const QVariant &v)
{
    QString text;
    // The temporary stream is destroyed at the end of this statement, which makes the text
    // complete before it is returned.
    QDebug(&text) << v;
    return text;
}

// Evaluates each argument once. QFAIL returns from the calling function, so this works only in
// functions returning void, and a failure inside a helper does not stop its caller.
#define COMPARE_VARIANT(actual, expected)                                                                        \
    do {                                                                                                         \
        const QVariant a_ = (actual);                                                                            \
        const QVariant e_ = (expected);                                                                          \
        if (!sameVariant(a_, e_))                                                                                \
            QFAIL(qPrintable(QStringLiteral("got ") + describe(a_) + QStringLiteral(", expected ") + describe(e_))); \
    } while (false)

#endif
