// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Calls add(2, 3) and echo("hello") on an XML-RPC server, by default the demo
// server of examples/demo: tolvex-example-minimal [URL]
#include "receiver.h"

#include <TolvexClient/client.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QStringLiteral("http://127.0.0.1:8000/RPC2");

    Tolvex::Client client(QUrl(url, QUrl::StrictMode));
    client.setUserAgent(QStringLiteral("tolvex-example-minimal"));

    Receiver receiver(2);
    client.call(QStringLiteral("add"), QVariantList{2, 3},
                &receiver, SLOT(onMessage(QVariantList,QVariant)),
                &receiver, SLOT(onFault(int,QString,QVariant)),
                QStringLiteral("add(2, 3)"));
    client.call(QStringLiteral("echo"), QStringLiteral("hello"),
                &receiver, SLOT(onMessage(QVariantList,QVariant)),
                &receiver, SLOT(onFault(int,QString,QVariant)),
                QStringLiteral("echo(\"hello\")"));

    app.exec();
    return receiver.failures() == 0 ? 0 : 1;
}
