// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// A header on every call (an API key, say) and a login session kept in a cookie.
// By default against the demo server of examples/demo: tolvex-example-session [URL]
#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>

#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:8000/RPC2");
    Tolvex::Client client(QUrl(url, QUrl::StrictMode));
    client.setRawHeader("X-Api-Key", "demo-key");
    // The cookie login() sets goes back with this client's later calls, and no other's.
    client.setCookiesEnabled(true);

    int status = 0;
    // One call after the other: whoami() must come after login() has set the cookie.
    std::function<void(int)> next;
    const QList<QPair<QString, QVariantList>> calls = {
        {QStringLiteral("header"), {QStringLiteral("X-Api-Key")}},
        {QStringLiteral("login"), {QStringLiteral("ada")}},
        {QStringLiteral("whoami"), {}},
    };
    next = [&](int i) {
        if (i == calls.size()) {
            QCoreApplication::exit();
            return;
        }
        const QString method = calls.at(i).first;
        Tolvex::Query *query = client.query(method, calls.at(i).second);
        QObject::connect(query, &Tolvex::Query::message, &app, [method](const QVariantList &values) {
            std::printf("%s returned %s\n", qPrintable(method), qPrintable(values.value(0).toString()));
        });
        QObject::connect(query, &Tolvex::Query::fault, &app, [method, &status](int code, const QString &text) {
            std::printf("%s failed: fault %d: %s\n", qPrintable(method), code, qPrintable(text));
            status = 1;
        });
        QObject::connect(query, &Tolvex::Query::finished, &app, [&next, i] { next(i + 1); });
    };
    next(0);

    app.exec();
    return status;
}
