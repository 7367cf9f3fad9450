// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#include "call.h"

#include <TolvexClient/batch.h>
#include <TolvexClient/client.h>
#include <TolvexClient/query.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace TolvexCall {

namespace {

// Carries one XML-RPC call or batch from start to finish while the caller blocks. start() installs
// the message handler and sets up the client, run() or runBatch() sends and connects the result
// signals, and wait() runs the event loop until finish() quits it. A Qt message handler is a plain
// function, so this pointer tells messageHandler() which runner to act on, and one runner can be
// active at a time. m_done is not reset, so a runner serves a single call.
CallRunner *activeRunner = nullptr;
QtMessageHandler previousHandler = nullptr;

// The library's only warning during a call of supported values: no transfer job
// could be made, after which the query never reports an outcome.
bool isJobCreationFailure(const QMessageLogContext &context, const QString &text)
{
    return context.category && std::strcmp(context.category, "orvo.tolvexclient") == 0
        && text.startsWith(QLatin1String("Unable to create Nexo job"));
}

constexpr qint64 ProgressFrom = 1024 * 1024;

QString byteCount(qint64 bytes)
{
    // One decimal: 1572864 bytes read "1.5 MiB".
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

CallRunner::CallRunner(QObject *parent)
    : QObject(parent)
{
    m_stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    m_indicator.setInterval(200);
    connect(&m_indicator, &QTimer::timeout, this, &CallRunner::tick);
}

CallRunner::~CallRunner()
{
    // A completed wait() has already cleared activeRunner, so this puts the handler back only when
    // the runner goes away between start() and that point.
    if (activeRunner == this) {
        qInstallMessageHandler(previousHandler);
        activeRunner = nullptr;
    }
}

std::unique_ptr<Tolvex::Client> CallRunner::start(const Settings &settings)
{
    activeRunner = this;
    previousHandler = qInstallMessageHandler(&CallRunner::messageHandler);

    std::unique_ptr<Tolvex::Client> client(new Tolvex::Client);
    client->setUrl(settings.url);
    // An empty user agent that was given differs from none given, so the flag decides and not the
    // text.
    if (settings.userAgentGiven)
        client->setUserAgent(settings.userAgent);
    client->setDigestAuthEnabled(settings.digest);
    client->setTimeout(settings.timeoutMs);
    if (settings.maxSize > 0)
        client->setMaximumResponseSize(settings.maxSize);
    for (const auto &header : settings.headers)
        client->setRawHeader(header.first, header.second);
    client->setCompressionEnabled(settings.compressed);
    client->setExtensionsEnabled(settings.extensions);

    m_elapsed.start();
    // A call that ends within the first second shows no indicator, and neither does standard error
    // sent to a file or pipe.
    if (m_stderrIsTerminal)
        QTimer::singleShot(1000, this, [this] {
            if (!m_done)
                m_indicator.start();
            tick();
        });
    return client;
}

bool CallRunner::wait(std::unique_ptr<Tolvex::Client> client)
{
    // The failure warning can arrive while the query is being sent, before the loop runs. A quit()
    // made then does not stop a later exec(), which would wait with nothing to end it.
    if (!m_done)
        QCoreApplication::exec();
    m_indicator.stop();

    // Destroying the client also ends a query that never got a transfer job.
    client.reset();
    // Restored after the client is gone, so that warnings from its destruction still pass through
    // messageHandler().
    qInstallMessageHandler(previousHandler);
    activeRunner = nullptr;
    return !m_notStarted;
}

bool CallRunner::run(const Settings &settings, const QString &method, const QVariantList &args, Outcome *outcome)
{
    std::unique_ptr<Tolvex::Client> client = start(settings);
    m_query = client->query(method, args);
    connect(m_query, &Tolvex::Query::message, this, &CallRunner::onMessage);
    connect(m_query, &Tolvex::Query::fault, this, &CallRunner::onFault);
    const bool started = wait(std::move(client));
    *outcome = m_outcome;
    return started;
}

bool CallRunner::runBatch(const Settings &settings, const QList<BatchCall> &calls, QVector<Outcome> *outcomes)
{
    std::unique_ptr<Tolvex::Client> client = start(settings);
    // Filled by index, so results keep the order of calls whatever order the signals come in. The
    // lambdas refer to each and pending, which stay alive because wait() returns only after the
    // loop has ended and the client is destroyed.
    QVector<Outcome> each(calls.size());
    int pending = calls.size();
    const auto ended = [this, &pending] {
        // With three calls pending goes 3, 2, 1, 0, and the third outcome ends the loop. This
        // counts on one signal per query.
        if (--pending == 0)
            finish();
    };
    Tolvex::Batch batch(client.get());
    for (int i = 0; i < calls.size(); ++i) {
        Tolvex::Query *query = batch.add(calls.at(i).method, calls.at(i).args);
        connect(query, &Tolvex::Query::message, this, [&each, i, ended](const QVariantList &values) {
            each[i].isMessage = true;
            each[i].values = values;
            ended();
        });
        connect(query, &Tolvex::Query::fault, this, [&each, i, ended](int code, const QString &text) {
            each[i].faultCode = code;
            each[i].faultText = text;
            ended();
        });
    }
    batch.send();
    const bool started = wait(std::move(client));
    *outcomes = each;
    return started;
}

void CallRunner::onMessage(const QVariantList &values, const QVariant &id)
{
    Q_UNUSED(id)
    m_outcome.isMessage = true;
    m_outcome.values = values;
    finish();
}

void CallRunner::onFault(int code, const QString &text, const QVariant &id)
{
    Q_UNUSED(id)
    m_outcome.isMessage = false;
    m_outcome.faultCode = code;
    m_outcome.faultText = text;
    finish();
}

void CallRunner::finish()
{
    m_done = true;
    m_indicator.stop();
    if (m_indicatorShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_indicatorShown = false;
    }
    QCoreApplication::quit();
}

void CallRunner::tick()
{
    if (m_done || !m_stderrIsTerminal)
        return;
    const double seconds = double(m_elapsed.elapsed()) / 1000.0;
    std::fprintf(stderr, "\r\033[Kwaiting for the server: %.1f s", seconds);
    // Only a large answer is worth the count.
    const qint64 received = m_query ? m_query->bytesReceived() : 0;
    // m_query is not set for a batch, so received is 0 there and only the time is shown.
    if (received > ProgressFrom) {
        const qint64 expected = m_query->bytesExpected();
        std::fprintf(stderr, ", %s received", qPrintable(byteCount(received)));
        if (expected >= received)
            std::fprintf(stderr, " of %s", qPrintable(byteCount(expected)));
    }
    std::fflush(stderr);
    m_indicatorShown = true;
}

void CallRunner::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    CallRunner *runner = activeRunner;
    if (runner && runner->m_indicatorShown) {
        // Keep the warning on a line of its own; the next tick redraws the indicator.
        std::fputs("\r\033[K", stderr);
        runner->m_indicatorShown = false;
    }
    if (previousHandler)
        previousHandler(type, context, text);
    // The previous handler has printed the warning by now; finish() then ends a wait that no
    // signal would end.
    if (runner && !runner->m_done && isJobCreationFailure(context, text)) {
        runner->m_notStarted = true;
        runner->finish();
    }
}

} // namespace TolvexCall
