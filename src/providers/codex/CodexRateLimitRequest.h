// SPDX-License-Identifier: MIT
#pragma once

#include "ExecutableLocator.h"
#include "FetchError.h"
#include "LineBuffer.h"
#include "QuotaParser.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <chrono>

// One conversation with `codex app-server`: initialize, initialized, account/rateLimits/read.
// Emits `completed` exactly once and deletes itself after its child has exited.
class CodexRateLimitRequest : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxOutput = 2'000'000;

    explicit CodexRateLimitRequest(const QString &executable,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                   const QProcessEnvironment &environment = ExecutableLocator::environment());

    void start();

Q_SIGNALS:
    void completed(const ReadingsResult &result);

private:
    void send(const QJsonObject &message);
    void readAvailable();
    void handleChunk(const QByteArray &chunk);
    void takeLines();
    void handleMessage(const QJsonObject &message, const std::optional<ParseResult> &readings);
    void finish(const ReadingsResult &result);

    QProcess m_process;
    QTimer m_deadline;
    LineBuffer m_pending{maxOutput};
    bool m_finished = false;
    bool m_didInitialize = false;
    // A large line is decoded off the event loop; later lines and the end of output wait for it.
    bool m_decoding = false;
    bool m_closedWhileDecoding = false;
};
