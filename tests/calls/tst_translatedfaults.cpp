// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The transport's fault texts reach a German user in German, through a client and a real
// socket, from the catalogue built in the build tree.
#include "outcomes.h"

#include <TolvexClient/client.h>
#include <TolvexClient/faultcode.h>

#include <Parlo/parlo.h>

#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <clocale>

using Tolvex::Client;

class TranslatedFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Parlo::setCatalogueDirectory(TOLVEXCLIENT_TRANSLATION_DOMAIN, QStringLiteral(TOLVEX_BUILD_LOCALE_DIR));
        qputenv("LANGUAGE", "de");
        // gettext ignores LANGUAGE under the plain "C" locale; C.UTF-8 is built into glibc.
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
    }

    void german_data()
    {
        QTest::addColumn<QString>("url"); // REFUSED: a port nobody listens on
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // the whole text, or its start before libcurl's words

        const QString refused = QStringLiteral("http://127.0.0.1:REFUSED/RPC2");
        QTest::newRow("connection refused")
            << refused << QString() << int(Tolvex::CouldNotConnect)
            << QStringLiteral("Keine Verbindung zu %1 möglich: ").arg(refused);
        QTest::newRow("no URL") << QString() << QString() << int(Tolvex::UnsupportedUrl)
                                << QStringLiteral("Keine URL angegeben");
        QTest::newRow("other scheme")
            << QStringLiteral("ftp://127.0.0.1/RPC2") << QString() << int(Tolvex::UnsupportedUrl)
            << QStringLiteral("Nicht unterstütztes URL-Schema „ftp“ in ftp://127.0.0.1/RPC2 (nur http und https)");
        QTest::newRow("line break in the user agent")
            << refused << QStringLiteral("a\r\nX-Injected: 1") << int(Tolvex::BadMetaData)
            << QStringLiteral("Ein Header-Wert für %1 enthält einen Zeilenumbruch").arg(refused);
    }

    void german()
    {
        QFETCH(QString, url);
        QFETCH(QString, userAgent);
        QFETCH(int, code);
        QFETCH(QString, text);

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        url.replace(QLatin1String("REFUSED"), port);
        text.replace(QLatin1String("REFUSED"), port);

        Client client(QUrl(url, QUrl::StrictMode));
        if (!userAgent.isNull())
            client.setUserAgent(userAgent);
        Outcomes receiver;
        client.call(QStringLiteral("echo"), QVariantList{1}, &receiver, SLOT(onMessage(QVariantList, QVariant)),
                    &receiver, SLOT(onFault(int, QString, QVariant)));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.outcomes.size(), 1, 30000);
        const Outcomes::Outcome &o = receiver.outcomes.first();
        QVERIFY(!o.isMessage);
        QCOMPARE(o.code, code);
        QVERIFY2(o.text.startsWith(text), qPrintable(o.text));
    }
};

QTEST_GUILESS_MAIN(TranslatedFaultsTest)
#include "tst_translatedfaults.moc"
