// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// HTTPS against a local TLS server whose certificate the test makes with openssl:
// a CA of its own and a certificate for "localhost" only (no IP address).
#include "peercall.h"

#include <TolvexClient/faultcode.h>
#include <TolvexClient/transport.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using Tolvex::Client;

// Makes a throwaway CA and a server certificate in a temporary directory, starts a Python TLS
// server with them, and lets each data row try one call with its own host name and CA file. The CA
// file is set by a free function and not on a client, so it carries over from row to row:
// verification() sets it anew each time and cleanupTestCase() resets it. The directory must
// outlive the rows, since they read ca.pem from it.
class PeerTlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void verification_data();
    void verification();

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir dir;
    QProcess peer;
    int port = 0;
};

// Runs one openssl command inside the temporary directory, so plain names such as "ca.key" refer
// to files there. A failed start, a timeout, a crash or a non-zero exit code gives false, with the
// tool's output in the warning; the channels are merged because openssl reports errors on stderr.
bool PeerTlsTest::openssl(const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TOLVEX_OPENSSL), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), p.readAll().constData());
        return false;
    }
    return true;
}

void PeerTlsTest::initTestCase()
{
    if (!QFileInfo(QStringLiteral(TOLVEX_OPENSSL)).isExecutable())
        QSKIP("openssl is not installed (Debian: openssl)");
    QVERIFY(dir.isValid());
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    QFile extensions(dir.filePath(s("server.ext")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName = DNS:localhost\nbasicConstraints = CA:FALSE\n"
                     "keyUsage = digitalSignature, keyEncipherment\nextendedKeyUsage = serverAuth\n");
    // QFile buffers what is written, so the file must be closed before openssl reads it below.
    extensions.close();
    // The three commands build on each other. First comes the CA: -x509 makes a self-signed
    // certificate instead of a request, and -nodes leaves the key unencrypted, so nothing asks for
    // a passphrase.
    QVERIFY(openssl({s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-keyout"), s("ca.key"),
                     s("-out"), s("ca.pem"), s("-days"), s("2"), s("-subj"), s("/CN=Tolvex Test CA")}));
    // Without -x509 this gives only a key and a signing request, which the CA signs next.
    QVERIFY(openssl({s("req"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-keyout"), s("server.key"), s("-out"),
                     s("server.csr"), s("-subj"), s("/CN=localhost")}));
    // The extensions come in here, at signing. Two days of validity are enough, as each run makes
    // new certificates.
    QVERIFY(openssl({s("x509"), s("-req"), s("-in"), s("server.csr"), s("-CA"), s("ca.pem"), s("-CAkey"), s("ca.key"),
                     s("-CAcreateserial"), s("-out"), s("server.pem"), s("-days"), s("2"), s("-extfile"),
                     s("server.ext")}));

    port = startPeer(peer, QStringLiteral(TOLVEX_TEST_PYTHON),
                     {QStringLiteral(TOLVEX_TEST_DATA_DIR "/tls_peer.py"), dir.filePath(s("server.pem")),
                      dir.filePath(s("server.key"))})
               .toInt();
    // startPeer() returns an empty line on failure, which toInt() turns into 0.
    QVERIFY2(port > 0, "the TLS server did not start");
}

void PeerTlsTest::cleanupTestCase()
{
    Tolvex::setCaCertificatesFile(QString());
    peer.kill();
    peer.waitForFinished();
}

void PeerTlsTest::verification_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile"); // in the test's directory; empty: the system store
    QTest::addColumn<int>("code");      // 0: the echo comes back

    const QString ca = QStringLiteral("ca.pem");
    // The first two rows differ only in the CA file and the next two only in the host name, so
    // each refusal has one cause.
    QTest::newRow("untrusted certificate") << QStringLiteral("localhost") << QString() << int(Tolvex::Ssl);
    QTest::newRow("trusted certificate") << QStringLiteral("localhost") << ca << 0;
    QTest::newRow("trusted, wrong host name") << QStringLiteral("127.0.0.1") << ca << int(Tolvex::Ssl);
    QTest::newRow("CA file missing") << QStringLiteral("localhost") << QStringLiteral("missing.pem") << int(Tolvex::Ssl);
}

void PeerTlsTest::verification()
{
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(int, code);

    // Must come before the call. Names in the table are relative to the temporary directory, so
    // "ca.pem" becomes a full path here.
    Tolvex::setCaCertificatesFile(caFile.isEmpty() ? QString() : dir.filePath(caFile));
    Client client(QUrl(QStringLiteral("https://%1:%2/RPC2").arg(host).arg(port)));
    const Outcomes::Outcome o = callAndWait(client, QStringLiteral("echo"), {7, QStringLiteral("über TLS")});
    if (code == 0) {
        QVERIFY2(o.isMessage, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
        // The two arguments come back as one list, the only value of the response.
        QCOMPARE(o.values, (QVariantList{QVariantList{7, QStringLiteral("über TLS")}}));
    } else {
        QVERIFY2(!o.isMessage, "a certificate that should be refused was accepted");
        QVERIFY2(o.code == code, qPrintable(QStringLiteral("fault %1: %2").arg(o.code).arg(o.text)));
    }
}

QTEST_GUILESS_MAIN(PeerTlsTest)
#include "tst_peer_tls.moc"
