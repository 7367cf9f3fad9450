// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Three calls in one request (system.multicall), each with an outcome of its own:
// tolvex-example-batch [URL], by default the demo server of examples/demo.
#include <TolvexClient/batch.h>
#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:8000/RPC2");
    Tolvex::Client client(QUrl(url, QUrl::StrictMode));
    QTextStream out(stdout);

    int pending = 0;
    int unexpected = 0;
    // Each call's query emits its message or its fault, then finished().
    const auto watch = [&](Tolvex::Query *query, const QString &name, bool faultExpected) {
        ++pending;
        QObject::connect(query, &Tolvex::Query::message, &app, [&, name, faultExpected](const QVariantList &values) {
            out << name << " returned " << values.value(0).toString() << Qt::endl;
            unexpected += faultExpected;
        });
        QObject::connect(query, &Tolvex::Query::fault, &app, [&, name, faultExpected](int code, const QString &text) {
            out << name << " failed: fault " << code << ": " << text << Qt::endl;
            unexpected += !faultExpected;
        });
        QObject::connect(query, &Tolvex::Query::finished, &app, [&] {
            if (--pending == 0)
                app.quit();
        });
    };

    Tolvex::Batch batch(&client);
    watch(batch.add(QStringLiteral("add"), {2, 3}), QStringLiteral("add(2, 3)"), false);
    watch(batch.add(QStringLiteral("echo"), {QStringLiteral("hello")}), QStringLiteral("echo(\"hello\")"), false);
    watch(batch.add(QStringLiteral("fail")), QStringLiteral("fail()"), true); // its fault is its own
    batch.send(); // one request for all three

    app.exec();
    return unexpected == 0 ? 0 : 1;
}
