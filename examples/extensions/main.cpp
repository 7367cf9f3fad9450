// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The extensions nil and i8 through a server that speaks them (the demo server of
// examples/demo has allow_none): tolvex-example-extensions [URL]
#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>

namespace {

QString shown(const QVariant &value)
{
    if (value.userType() == QMetaType::Nullptr)
        return QStringLiteral("nil");
    if (value.userType() == QMetaType::LongLong)
        return QStringLiteral("i8 %1").arg(value.toLongLong());
    if (value.userType() == QMetaType::QVariantList) {
        QStringList items;
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            items.append(shown(item));
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return value.toString();
}

// Receives the outcomes; quits once all have come.
class Receiver : public QObject
{
    Q_OBJECT
public:
    explicit Receiver(int expected)
        : m_pending(expected)
    {
    }
    int failures = 0;

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id)
    {
        QTextStream(stdout) << id.toString() << " returned " << shown(values.value(0)) << Qt::endl;
        done();
    }
    void onFault(int code, const QString &text, const QVariant &id)
    {
        QTextStream(stdout) << id.toString() << " failed: fault " << code << ": " << text << Qt::endl;
        ++failures;
        done();
    }

private:
    void done()
    {
        if (--m_pending == 0)
            QCoreApplication::quit();
    }
    int m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString url = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("http://127.0.0.1:8000/RPC2");
    Tolvex::Client client(QUrl(url, QUrl::StrictMode));
    // Off by default: without it a null or a qlonglong argument ends its call with fault 112.
    client.setExtensionsEnabled(true);

    Receiver receiver(3);
    const auto call = [&](const QString &method, const QVariantList &args, const QString &id) {
        client.call(method, args, &receiver, SLOT(onMessage(QVariantList,QVariant)), &receiver,
                    SLOT(onFault(int,QString,QVariant)), id);
    };
    call(QStringLiteral("nothing"), {}, QStringLiteral("nothing()"));               // <nil/> comes back
    call(QStringLiteral("echo"), {QVariant::fromValue(nullptr)}, QStringLiteral("echo(nil)")); // sent as <nil/>
    call(QStringLiteral("add"), {QVariant(qlonglong(2)), 3}, QStringLiteral("add(i8 2, 3)"));   // sent as <i8>

    app.exec();
    return receiver.failures == 0 ? 0 : 1;
}

#include "main.moc"
