// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Digest authentication against Apache httpd (mod_auth_digest) in front of an XML-RPC
// CGI on Python's CGIXMLRPCRequestHandler. Apache logs each request's Authorization
// header, which shows what travelled.
#include "peercall.h"

#include <Nexo/nexo.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

using Tolvex::Client;

// Starts Apache through a Python helper, then makes one call per data row and judges it twice: by
// the outcome the client reports and by what Apache logged. The rows share one server and one
// growing log file. newLogLines() keeps the read position in logSeen, so authentication() calls it
// once before its call to drop older lines and once after it to get its own. The helper runs until
// cleanupTestCase() closes its input.
class PeerApacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void authentication_data();
    void authentication();

private:
    QByteArray newLogLines();

    QProcess peer;
    int port = 0;
    QString logFile;
    qint64 logSeen = 0;
};

void PeerApacheTest::initTestCase()
{
    // Both the server and its digest module must be there. A skip in initTestCase() skips every
    // test of the class.
    const QString apache = QStringLiteral(TOLVEX_APACHE2);
    if (!QFileInfo(apache).isExecutable() || !QFileInfo::exists(QStringLiteral("/usr/lib/apache2/modules/mod_auth_digest.so")))
        QSKIP("Apache httpd is not installed (Debian: apache2)");
    const QByteArray line = startPeer(peer, QStringLiteral(TOLVEX_TEST_PYTHON),
                                      {QStringLiteral(TOLVEX_TEST_DATA_DIR "/apache_peer.py"), apache,
                                       QStringLiteral("alice"), QStringLiteral("s3cret")});
    // The helper answers with "port logfile". If it fails to start, startPeer() returns an empty
    // line, which splits into one field and fails the check; a log path with a space in it would
    // give three and fail too.
    const QList<QByteArray> fields = line.split(' ');
    QVERIFY2(fields.size() == 2, "apache did not start");
    port = fields.at(0).toInt();
    logFile = QString::fromLocal8Bit(fields.at(1));
    QVERIFY(port > 0);
}

void PeerApacheTest::cleanupTestCase()
{
    // After a skip or a failed start no process is running, and there is nothing to stop.
    if (peer.state() == QProcess::Running) {
        peer.closeWriteChannel(); // the helper stops apache and removes its tree
        if (!peer.waitForFinished(20000))
            peer.kill();
    }
}

// Returns what was appended since the last call: with 300 bytes seen and a file of 420, the last
// 120, after which logSeen is 420. If the file cannot be opened the result is empty and the
// position stays.
QByteArray PeerApacheTest::newLogLines()
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return QByteArray();
    log.seek(logSeen);
    const QByteArray lines = log.readAll();
    logSeen += lines.size();
    return lines;
}

void PeerApacheTest::authentication_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("digestOnly");
    QTest::addColumn<int>("code"); // 0: the echo comes back

    const QString digest = QStringLiteral("/digest/rpc.cgi");
    const QString basic = QStringLiteral("/basic/rpc.cgi");
    const QString alice = QStringLiteral("alice");
    const QString right = QStringLiteral("s3cret");
    const int refused = int(Nexo::ErrorAuthentication);
    QTest::newRow("digest, right credentials") << digest << alice << right << true << 0;
    // The flag rules out Basic; leaving it off must not rule out Digest.
    QTest::newRow("digest, right credentials, flag off") << digest << alice << right << false << 0;
    QTest::newRow("digest, wrong password") << digest << alice << QStringLiteral("wrong") << true << refused;
    QTest::newRow("digest, unknown user") << digest << QStringLiteral("mallory") << right << true << refused;
    QTest::newRow("digest, no credentials") << digest << QString() << QString() << true << refused;
    // With the flag the client answers no Basic challenge: the call fails, the password stays home.
    QTest::newRow("basic only, digest flag on") << basic << alice << right << true << refused;
    // The counterpart of the row above: the same path and credentials succeed without the flag, so
    // that refusal comes from the flag and not from the server's setup.
    QTest::newRow("basic only, flag off") << basic << alice << right << false << 0;
}

void PeerApacheTest::authentication()
{
    QFETCH(QString, path);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, digestOnly);
    QFETCH(int, code);

    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    url.setUserName(user);
    url.setPassword(password);
    Client client(url);
    client.setDigestAuthEnabled(digestOnly);
    // The result is dropped on purpose: this moves logSeen past the earlier rows' requests.
    newLogLines();

    const Outcomes::Outcome o = callAndWait(client, QStringLiteral("echo"), {5, QStringLiteral("grüße")});
    if (code == 0) {
        QVERIFY2(o.isMessage, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
        // The response holds one value, the list of both arguments, hence a list within a list.
        QCOMPARE(o.values, (QVariantList{QVariantList{5, QStringLiteral("grüße")}}));
    } else {
        QVERIFY(!o.isMessage);
        QVERIFY2(o.code == code, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
        // A fault text may end up in logs, so it must not quote the password from the URL. An
        // empty password is left out because every string contains the empty one.
        QVERIFY(!password.isEmpty() ? !o.text.contains(password) : true);
    }

    const QByteArray log = newLogLines();
    // Without this check an empty log would satisfy the negative checks below and prove nothing.
    QVERIFY2(!log.isEmpty(), "apache logged no request");
    if (digestOnly) {
        QVERIFY2(!log.contains("auth=\"Basic "), log.constData());
        QVERIFY2(password.isEmpty() || !log.contains(password.toUtf8()), log.constData());
        // Basic sends user and password joined by a colon in Base64, which the search for the
        // plain password would miss.
        QVERIFY2(password.isEmpty() || !log.contains((user + QLatin1Char(':') + password).toUtf8().toBase64()), log.constData());
    }
}

QTEST_GUILESS_MAIN(PeerApacheTest)
#include "tst_peer_apache.moc"
