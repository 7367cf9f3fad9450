// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// A burst of calls in flight at once on one Tolvex::Client, against a server that may
// serve only a few connections: how many come back right, and what it costs.
//
//   calls_burst URL CALLS [CONNECTIONS]
//
// Calls add(i, 1) for i in [0, CALLS), all at once; CONNECTIONS is the client's cap per
// host (absent or 0: the transport's default). Prints one JSON line: results with the
// right sum, faults by code, seconds, the most descriptors open at once and the peak
// resident memory. Gives up after 300 s.
#include "peakmem.h"

#include <TolvexClient/client.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

class Receiver : public QObject
{
    Q_OBJECT

public:
    int results = 0;
    int wrong = 0;
    int outcomes = 0;
    QMap<int, int> faults;
    QString firstFault;

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id)
    {
        ++outcomes;
        if (values.size() == 1 && values.first().toInt() == id.toInt() + 1)
            ++results;
        else
            ++wrong;
    }
    void onFault(int code, const QString &text, const QVariant &)
    {
        ++outcomes;
        if (faults.isEmpty())
            firstFault = text;
        ++faults[code];
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: calls_burst URL CALLS [CONNECTIONS]\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode);
    const int calls = std::atoi(argv[2]);
    Tolvex::Client client(url);
    client.setMaximumConnectionsPerHost(argc == 4 ? std::atoi(argv[3]) : 0);
    Receiver receiver;
    const int before = openDescriptors();
    int most = before;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        client.call(QStringLiteral("add"), QVariantList{i, 1}, &receiver, SLOT(onMessage(QVariantList,QVariant)),
                    &receiver, SLOT(onFault(int,QString,QVariant)), QVariant(i));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        most = qMax(most, openDescriptors());
        if (receiver.outcomes >= calls || timer.elapsed() > 300 * 1000)
            app.quit();
    });
    poll.start(5);
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;

    QStringList faults;
    for (auto it = receiver.faults.cbegin(); it != receiver.faults.cend(); ++it)
        faults << QStringLiteral("\"%1\": %2").arg(it.key()).arg(it.value());
    std::printf("{\"calls\": %d, \"results\": %d, \"wrong\": %d, \"faults\": {%s}, \"first_fault\": \"%s\", "
                "\"seconds\": %.3f, \"descriptors_before\": %d, \"descriptors_most\": %d, \"peak_rss_kib\": %lld}\n",
                calls, receiver.results, receiver.wrong, qUtf8Printable(faults.join(QStringLiteral(", "))),
                qUtf8Printable(QString(receiver.firstFault).replace(QLatin1Char('"'), QLatin1Char('\''))), seconds, before,
                most, qint64(bench_status_kib("VmHWM")));
    return receiver.results == calls ? 0 : 1;
}

#include "calls_burst.moc"
