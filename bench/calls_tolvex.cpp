// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Tolvex::Client calling add(2, 3), for the calls/s benchmark.
//
//   calls_tolvex URL SERIAL_CALLS INFLIGHT_CALLS WINDOW [CONNECTIONS]
//
// CONNECTIONS: the client's connections per host; absent or 0, the transport's default.
//
// Serial: each call starts when the previous one's message has arrived. In flight:
// WINDOW calls at once, each outcome starting the next, until INFLIGHT_CALLS have
// completed. A short warm-up comes first. Prints one JSON line; a fault or a wrong
// sum makes the run fail, and a run that takes more than 300 s is abandoned.
#include <TolvexClient/client.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

class Driver : public QObject
{
    Q_OBJECT

public:
    explicit Driver(Tolvex::Client *client) : m_client(client) {}

    // Runs `total` calls with `window` of them in flight; the elapsed seconds, or -1.
    double run(int total, int window)
    {
        m_total = total;
        m_issued = 0;
        m_done = 0;
        QEventLoop loop;
        m_loop = &loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        connect(&deadline, &QTimer::timeout, &loop, [&]() {
            timedOut = true;
            loop.quit();
        });
        deadline.start(300 * 1000);

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < window && m_issued < m_total; ++i)
            issue();
        if (m_done < m_total)
            loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        m_loop = nullptr;
        if (timedOut) {
            std::fprintf(stderr, "calls_tolvex: gave up after 300 s (%d of %d done)\n", m_done, m_total);
            return -1;
        }
        return seconds;
    }

    int failures() const { return m_failures; }

public Q_SLOTS:
    void onMessage(const QVariantList &result, const QVariant &)
    {
        if (result.size() != 1 || result.first().toInt() != 5)
            ++m_failures;
        finishOne();
    }

    void onFault(int code, const QString &text, const QVariant &)
    {
        if (m_failures++ == 0)
            std::fprintf(stderr, "calls_tolvex: fault %d: %s\n", code, qUtf8Printable(text));
        finishOne();
    }

private:
    void issue()
    {
        ++m_issued;
        m_client->call(QStringLiteral("add"), QVariantList{2, 3}, this, SLOT(onMessage(QVariantList,QVariant)),
                       this, SLOT(onFault(int,QString,QVariant)));
    }

    void finishOne()
    {
        ++m_done;
        if (m_issued < m_total)
            issue();
        else if (m_done >= m_total && m_loop)
            m_loop->quit();
    }

    Tolvex::Client *m_client;
    QEventLoop *m_loop = nullptr;
    int m_total = 0;
    int m_issued = 0;
    int m_done = 0;
    int m_failures = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: calls_tolvex URL SERIAL_CALLS INFLIGHT_CALLS WINDOW [CONNECTIONS]\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode);
    const int serialCalls = std::atoi(argv[2]);
    const int inflightCalls = std::atoi(argv[3]);
    const int window = std::atoi(argv[4]);

    Tolvex::Client client(url);
    client.setUserAgent(QStringLiteral("tolvex-bench"));
    const int connections = argc == 6 ? std::atoi(argv[5]) : 0;
    client.setMaximumConnectionsPerHost(connections);
    Driver driver(&client);

    if (driver.run(100, 1) < 0 || driver.failures() != 0)
        return 1;
    const double serialSeconds = driver.run(serialCalls, 1);
    const double inflightSeconds = serialSeconds < 0 ? -1 : driver.run(inflightCalls, window);
    if (inflightSeconds < 0)
        return 1;

    std::printf("{\"client\": \"tolvex\", \"serial_calls\": %d, \"serial_seconds\": %.6f, "
                "\"inflight_calls\": %d, \"window\": %d, \"inflight_seconds\": %.6f, \"failures\": %d, "
                "\"connections\": %d}\n",
                serialCalls, serialSeconds, inflightCalls, window, inflightSeconds, driver.failures(), connections);
    return driver.failures() == 0 ? 0 : 1;
}

#include "calls_tolvex.moc"
