// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Ends calls early: one by Query::abort() from a timer, one by a deadline of its own.
// Both ask the demo server of examples/demo to sleep for five seconds:
// tolvex-example-abort [URL]
#include <TolvexClient/client.h>
#include <TolvexClient/faultcode.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:8000/RPC2");
    Tolvex::Client client(QUrl(url, QUrl::StrictMode));

    int pending = 2;
    bool asExpected = true;
    const auto watch = [&](Tolvex::Query *query, const char *label, int expectedCode) {
        QObject::connect(query, &Tolvex::Query::message, &app, [label, &asExpected] {
            std::printf("%s: the server answered first\n", label);
            asExpected = false;
        });
        QObject::connect(query, &Tolvex::Query::fault, &app, [=, &asExpected](int code, const QString &text) {
            std::printf("%s: fault %d: %s\n", label, code, qPrintable(text));
            asExpected = asExpected && code == expectedCode;
        });
        QObject::connect(query, &Tolvex::Query::finished, &app, [&pending] {
            if (--pending == 0)
                QCoreApplication::exit();
        });
    };

    // A user pressing "Cancel": abort() delivers fault 113 at once, then finished().
    // The QPointer, since the query is deleted once it has finished.
    QPointer<Tolvex::Query> cancelled = client.query(QStringLiteral("sleep"), {5});
    watch(cancelled, "aborted after 0.2 s", Tolvex::CallCancelled);
    QTimer::singleShot(200, &app, [cancelled] {
        if (cancelled)
            cancelled->abort();
    });

    // A deadline for this call alone, set before control returns to the event loop.
    Tolvex::Query *bounded = client.query(QStringLiteral("sleep"), {5});
    bounded->setTimeout(400);
    watch(bounded, "deadline of 0.4 s", Tolvex::Timeout);

    app.exec();
    return asExpected ? 0 : 1;
}
