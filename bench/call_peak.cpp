// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The peak resident memory one real call adds, from the request to the decoded values.
//
//   call_peak URL WARMUP_URL
//
// One warm-up call to WARMUP_URL first, a small body of the same shape (connections,
// libraries, first allocations), then the peak is reset and one call to URL is timed. Prints one JSON line with the body's
// size, the peak added over the resident size before the call, and the seconds; a fault
// makes the run fail.
#include "peakmem.h"

#include <TolvexClient/client.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cstdio>

namespace {

class Receiver : public QObject
{
    Q_OBJECT
public:
    QEventLoop *loop = nullptr;
    qint64 bytes = 0; // the decoded values' own bytes
    long peakKiB = -1;
    bool ok = false;

public Q_SLOTS:
    void onMessage(const QVariantList &result, const QVariant &)
    {
        peakKiB = bench_status_kib("VmHWM"); // the values are still alive here
        bytes = 0;
        for (const QVariant &v : result) {
            if (v.userType() == QMetaType::QByteArray)
                bytes += v.toByteArray().size();
            else
                bytes += v.toList().size() * 1024;
        }
        ok = bytes > 0;
        loop->quit();
    }
    void onFault(int code, const QString &text, const QVariant &)
    {
        std::fprintf(stderr, "call_peak: fault %d: %s\n", code, qUtf8Printable(text));
        loop->quit();
    }
};

bool callOnce(Tolvex::Client &client, Receiver &receiver)
{
    QEventLoop loop;
    receiver.loop = &loop;
    receiver.ok = false;
    QTimer::singleShot(120 * 1000, &loop, &QEventLoop::quit);
    client.call(QStringLiteral("get"), QVariantList(), &receiver, SLOT(onMessage(QVariantList,QVariant)), &receiver,
                SLOT(onFault(int,QString,QVariant)));
    loop.exec();
    return receiver.ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: call_peak URL WARMUP_URL\n");
        return 2;
    }
    Tolvex::Client client(QUrl(QString::fromLocal8Bit(argv[2]), QUrl::StrictMode));
    client.setMaximumResponseSize(qint64(1) << 40);
    Receiver receiver;
    if (!callOnce(client, receiver))
        return 1;
    // What the warm-up left (its values, the queries waiting for deletion) goes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    client.setUrl(QUrl(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode));
    const long before = bench_status_kib("VmRSS");
    const int reset = bench_reset_peak();
    QElapsedTimer timer;
    timer.start();
    if (!callOnce(client, receiver))
        return 1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("{\"values_bytes\": %lld, \"rss_before_kib\": %ld, \"peak_delta_kib\": %ld, \"seconds\": %.6f, "
                "\"peak_reset\": %s}\n",
                static_cast<long long>(receiver.bytes), before, receiver.peakKiB - before, seconds,
                reset ? "true" : "false");
    return 0;
}

#include "call_peak.moc"
