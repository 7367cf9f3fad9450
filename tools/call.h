// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
#ifndef TOLVEXCALL_CALL_H
#define TOLVEXCALL_CALL_H

#include "args.h"
#include "response.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <memory>

namespace Tolvex {
class Client;
}

namespace Tolvex {
class Query;
}

namespace TolvexCall {

// Makes one call through Tolvex::Client and waits in the event loop for its outcome,
// as an application's receiver object would.
class CallRunner : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QUrl url;
        bool userAgentGiven = false;
        QString userAgent;
        bool digest = false;
        int timeoutMs = 0;
        qint64 maxSize = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool compressed = false;
        bool extensions = false;
    };

    explicit CallRunner(QObject *parent = nullptr);
    ~CallRunner() override;

    // Returns false when no outcome can come (the transfer could not be started).
    bool run(const Settings &settings, const QString &method, const QVariantList &args, Outcome *outcome);
    // The calls as one batch (system.multicall): one outcome per call, in order.
    bool runBatch(const Settings &settings, const QList<BatchCall> &calls, QVector<Outcome> *outcomes);

public Q_SLOTS:
    void onMessage(const QVariantList &values, const QVariant &id);
    void onFault(int code, const QString &text, const QVariant &id);

private:
    std::unique_ptr<Tolvex::Client> start(const Settings &settings);
    // Runs the event loop until finish(), then lets the client go; false when no
    // outcome can come.
    bool wait(std::unique_ptr<Tolvex::Client> client);
    void tick();
    void finish();
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QPointer<Tolvex::Query> m_query; // while the call runs: what it has received
    Outcome m_outcome;
    bool m_done = false;
    bool m_notStarted = false;
    bool m_indicatorShown = false;
    bool m_stderrIsTerminal = false;
    QElapsedTimer m_elapsed;
    QTimer m_indicator;
};

} // namespace TolvexCall

#endif
