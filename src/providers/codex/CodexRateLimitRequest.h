// SPDX-License-Identifier: MIT
#pragma once

#include "ChildRequest.h"
#include "ExecutableLocator.h"
#include "FetchError.h"
#include "LineBuffer.h"
#include "QuotaParser.h"

#include <QJsonObject>

#include <chrono>

// One conversation with `codex app-server`: initialize, initialized, account/rateLimits/read.
// Emits `completed` exactly once and deletes itself after its child has exited.
class CodexRateLimitRequest : public ChildRequest {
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
    void timedOut() override;
    void failedToStart() override;

    LineBuffer m_pending{maxOutput};
    bool m_didInitialize = false;
    // A large line is decoded off the event loop; later lines and the end of output wait for it.
    bool m_decoding = false;
    bool m_closedWhileDecoding = false;
};
