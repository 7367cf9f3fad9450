// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// Time and memory peak of hostile responses; a measurement, not a test (see
// docs/reliability.md). Prints one line per run.
//   hostile_measure decode CASE [N]   decodeResponse on the body, in this process
//   hostile_measure query CASE [N]    a real call over HTTP to a server in a child process
//   hostile_measure serve CASE [N]    that server (prints its port)
//   hostile_measure fault PATH [CONNECT_TIMEOUT]
//                                     a real call to a misbehaving route of FaultServer
//                                     (/silent, /stall-mid-body, ...): how long until its fault
// CASE: big-string (N MiB, default 200), many-values (N, default 1,000,000),
//       nested-arrays (N levels, default 100,000), nested-structs (N levels, default 100,000),
//       nested-plain (N, default 300,000), attributes (N, default 30,000), spread-attributes
//       (N over values of 64 each, default 100,000), nameless-structs (N empty values,
//       default 300,000)
// measure_reliability.py runs these for each row of docs/reliability.md.
#include "faultserver.h"
#include "hostiledocs.h"
#include "outcomes.h"

#include "query_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>

#include <cstdio>

using Tolvex::QueryPrivate;

namespace {

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray body(const QString &name, int n)
{
    using namespace HostileDocs;
    if (name == QLatin1String("big-string"))
        return bigString(qsizetype(n > 0 ? n : 200) * 1024 * 1024);
    if (name == QLatin1String("many-values"))
        return manyValues(n > 0 ? n : 1000000);
    if (name == QLatin1String("nested-arrays"))
        return nestedArrays(n > 0 ? n : 100000);
    if (name == QLatin1String("nested-structs"))
        return nestedStructs(n > 0 ? n : 100000);
    if (name == QLatin1String("nested-plain"))
        return nestedPlain(n > 0 ? n : 300000);
    if (name == QLatin1String("attributes"))
        return manyAttributes(n > 0 ? n : 30000);
    if (name == QLatin1String("spread-attributes"))
        return spreadAttributes(n > 0 ? n : 100000, 64);
    if (name == QLatin1String("nameless-structs"))
        return namelessStructs(QueryPrivate::MaxNestingDepth, n > 0 ? n : 300000);
    return QByteArray();
}

void report(const char *mode, const QString &name, qint64 bytes, qint64 ms, qint64 before, const QString &outcome)
{
    const QString size = bytes < 0 ? QString() : QStringLiteral("body %1 MiB, ").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    std::printf("%s %s: %s%lld ms, peak RSS %.0f MiB (%.0f MiB before the call), %s\n", mode, qPrintable(name),
                qPrintable(size), ms, double(statusKiB("VmHWM:")) / 1024.0, double(before) / 1024.0,
                qPrintable(outcome));
}

// One real call to url, reported as one line; false when it did not finish within 10 minutes.
bool measureCall(const char *mode, const QString &name, const QUrl &url, const QMap<QString, QString> &metaData)
{
    const qint64 before = statusKiB("VmRSS:");
    QObject owner;
    Tolvex::Query *query = Tolvex::Query::create(1, &owner);
    Outcomes seen;
    seen.watch(query);
    QElapsedTimer timer;
    timer.start();
    query->call(url, QStringLiteral("m"), {}, metaData);
    while (seen.finished == 0 && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    if (seen.outcomes.isEmpty()) {
        std::fprintf(stderr, "hostile_measure: the call to %s did not finish\n", qPrintable(url.toString()));
        return false;
    }
    const Outcomes::Outcome &o = seen.outcomes.first();
    report(mode, name, -1, timer.elapsed(), before,
           o.isMessage ? QStringLiteral("message") : QStringLiteral("fault %1").arg(o.code));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orvo.tolvexclient.warning=false"));
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: hostile_measure decode|query|serve CASE [N] | fault PATH [CONNECT_TIMEOUT]\n");
        return 2;
    }
    const QString mode = args.at(1);
    const QString name = args.at(2);
    const int n = args.value(3).toInt();

    if (mode == QLatin1String("serve")) {
        FaultServer server;
        server.body = body(name, n);
        std::printf("%d\n", server.url(QString()).port());
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == QLatin1String("decode")) {
        const QByteArray b = body(name, n);
        if (b.isEmpty())
            return 2;
        const qint64 before = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        bool wellFormed = false;
        const Tolvex::Result r = QueryPrivate::decodeResponse(b, &wellFormed);
        const QString outcome = r.success() ? QStringLiteral("message") : QStringLiteral("fault %1").arg(r.errorCode());
        report("decode", name, b.size(), timer.elapsed(), before, outcome);
        return 0;
    }
    if (mode == QLatin1String("query")) {
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), name, QString::number(n)});
        if (!server.waitForReadyRead(600000))
            return 1;
        const int port = server.readLine().trimmed().toInt();
        const bool measured = measureCall("query", name, QUrl(QStringLiteral("http://127.0.0.1:%1/serve").arg(port)), {});
        server.kill();
        server.waitForFinished();
        return measured ? 0 : 1;
    }
    if (mode == QLatin1String("fault")) {
        // The server answers from this process's event loop, which the call runs anyway.
        FaultServer server;
        if (!server.isListening())
            return 1;
        server.body = HostileDocs::manyValues(2000);
        QMap<QString, QString> metaData;
        if (args.size() > 3)
            metaData.insert(QStringLiteral("ConnectTimeout"), args.at(3));
        return measureCall("fault", name, server.url(name), metaData) ? 0 : 1;
    }
    return 2;
}
