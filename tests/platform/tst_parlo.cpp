// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include <Parlo/parlo.h>

#include <QtTest/QtTest>

#include <clocale>

namespace {
// Checks how a Parlo message fills its numbered placeholders and which translation it yields.
// initTestCase() points the test domain at the catalogues of the build tree and selects a locale,
// so it has to run before languages() looks anything up. The placeholder tests use a domain of
// their own, so their texts come back untranslated. languages() shares the process-wide LANGUAGE
// variable and locale with the rest of the program, and cleanupTestCase() unsets that variable.
const char domain[] = TOLVEXCLIENT_TRANSLATION_DOMAIN;
// These texts double as gettext message ids, so they must match the catalogue entries to the
// letter; a changed character turns the German rows into English ones.
const char invalidMarkup[] = "Received invalid XML markup: %1 at %2:%3";
const char unknownMarkup[] = "Unknown type of XML markup received";
}

class TestParlo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Parlo::setCatalogueDirectory(domain, QStringLiteral(TOLVEX_BUILD_LOCALE_DIR));
        // No locale needs to be installed: C.UTF-8 is built into glibc, and gettext
        // follows LANGUAGE under every locale but plain "C".
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
    }
    void cleanupTestCase() { qunsetenv("LANGUAGE"); }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("in order") << "%1 at %2:%3" << QVariantList{QStringLiteral("bad tag"), 3, 17} << "bad tag at 3:17";
        // Inserted text is not scanned again: the %2 inside "50%2 off" survives, and only the %2
        // of the message itself becomes "x".
        QTest::newRow("substitution holding a placeholder")
            << "%1 and %2" << QVariantList{QStringLiteral("50%2 off"), QStringLiteral("x")} << "50%2 off and x";
        QTest::newRow("reordered") << "%2 before %1" << QVariantList{QStringLiteral("a"), QStringLiteral("b")} << "b before a";
        QTest::newRow("used twice") << "%1-%1" << QVariantList{7} << "7-7";
        QTest::newRow("missing substitution") << "%1 %2" << QVariantList{QStringLiteral("a")} << "a %2";
        QTest::newRow("no placeholder") << "100% sure" << QVariantList{QStringLiteral("a")} << "100% sure";
        // A placeholder is one digit long, so "%12" is %1 followed by a literal 2.
        QTest::newRow("digit after placeholder") << "%12" << QVariantList{QStringLiteral("a")} << "a2";
        QTest::newRow("negative number") << "line %1" << QVariantList{-5} << "line -5";
        QTest::newRow("none") << "plain" << QVariantList{} << "plain";
    }

    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        const QByteArray utf8 = text.toUtf8(); // outlives the message
        Parlo message = parlod("tolvex-test-nothing", utf8.constData());
        // subs() returns the extended message, hence the assignment. Integers take the int
        // overload; the other arguments go in as strings.
        for (const QVariant &a : arguments)
            message = a.userType() == QMetaType::Int ? message.subs(a.toInt()) : message.subs(a.toString());
        QCOMPARE(message.toString(), expected);
    }

    void widthBaseFill()
    {
        const Parlo m = parlod("tolvex-test-nothing", "[%1|%2|%3]");
        // Width 4 pads "ab" on the left to "**ab", width 5 in base 10 gives "00042", and 255 in
        // base 16 with width 0 gives "ff".
        QCOMPARE(m.subs(QStringLiteral("ab"), 4, QLatin1Char('*')).subs(42, 5, 10, QLatin1Char('0')).subs(255, 0, 16).toString(),
                 QStringLiteral("[**ab|00042|ff]"));
        QCOMPARE(Parlo().toString(), QString());
    }

    void languages_data()
    {
        QTest::addColumn<QByteArray>("language"); // empty: unset
        QTest::addColumn<QString>("invalid");
        QTest::addColumn<QString>("unknown");

        const QString german = QStringLiteral("Ungültiges XML-Markup empfangen: Fehler bei 2:9");
        const QString germanUnknown = QStringLiteral("Unbekannte Art von XML-Markup empfangen");
        const QString english = QStringLiteral("Received invalid XML markup: Fehler at 2:9");
        const QString englishUnknown = QString::fromLatin1(unknownMarkup);
        QTest::newRow("German") << QByteArray("de") << german << germanUnknown;
        QTest::newRow("no catalogue") << QByteArray("fr") << english << englishUnknown;
        // LANGUAGE is a priority list: French has no catalogue here, so the lookup goes on to
        // German.
        QTest::newRow("German as second choice") << QByteArray("fr:de") << german << germanUnknown;
        QTest::newRow("none asked") << QByteArray() << english << englishUnknown;
    }

    void languages()
    {
        QFETCH(QByteArray, language);
        QFETCH(QString, invalid);
        QFETCH(QString, unknown);
        if (language.isEmpty())
            qunsetenv("LANGUAGE");
        else
            qputenv("LANGUAGE", language);
        // gettext caches its answers until the locale changes.
        QVERIFY(std::setlocale(LC_ALL, "C"));
        // The locale was already C.UTF-8, so only the detour through "C" makes this a change that
        // drops the cached answers.
        QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
        QCOMPARE(parlod(domain, invalidMarkup).subs(QStringLiteral("Fehler")).subs(2).subs(9).toString(), invalid);
        QCOMPARE(parlod(domain, unknownMarkup).toString(), unknown);
    }
};

QTEST_GUILESS_MAIN(TestParlo)
#include "tst_parlo.moc"
