// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Calls add(2, 3) and echo("hello") through the handle Client::query() returns, with
// lambdas for the outcome: no receiver class, no moc. By default against the demo
// server of examples/demo: tolvex-example-handle [URL]
#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:8000/RPC2");
    Tolvex::Client client(QUrl(url, QUrl::StrictMode));

    int pending = 0;
    int failures = 0;
    const auto start = [&](const QString &method, const QVariantList &args, const QString &label) {
        Tolvex::Query *query = client.query(method, args);
        ++pending;
        // &app as the context: were it gone, the lambdas would not run.
        QObject::connect(query, &Tolvex::Query::message, &app, [label](const QVariantList &values) {
            std::printf("%s returned %s\n", qPrintable(label), qPrintable(values.value(0).toString()));
        });
        QObject::connect(query, &Tolvex::Query::fault, &app, [label, &failures](int code, const QString &text) {
            std::printf("%s failed: fault %d: %s\n", qPrintable(label), code, qPrintable(text));
            ++failures;
        });
        // The client deletes the query after finished(); nothing to tidy up here.
        QObject::connect(query, &Tolvex::Query::finished, &app, [&pending] {
            if (--pending == 0)
                QCoreApplication::exit();
        });
    };
    start(QStringLiteral("add"), {2, 3}, QStringLiteral("add(2, 3)"));
    start(QStringLiteral("echo"), {QStringLiteral("hello")}, QStringLiteral("echo(\"hello\")"));

    app.exec();
    return failures == 0 ? 0 : 1;
}
