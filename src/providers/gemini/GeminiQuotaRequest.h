// SPDX-License-Identifier: MIT
#pragma once

#include "ChildRequest.h"
#include "ExecutableLocator.h"
#include "FetchError.h"

#include <chrono>

// One run of the Gemini helper under node: the whole output is read once both the end of
// output and the exit have been seen. Emits `completed` exactly once and deletes itself after
// its child has exited.
class GeminiQuotaRequest : public ChildRequest {
    Q_OBJECT

public:
    static constexpr qsizetype maxOutput = 1'000'000;

    GeminiQuotaRequest(const QString &executable, const QString &node, const QString &helper,
                       std::chrono::milliseconds timeout,
                       const QProcessEnvironment &environment = ExecutableLocator::environment());

    void start();

    // What a finished helper's exit status (-1 for a crash) and whole output mean.
    static ReadingsResult interpret(int exitCode, const QByteArray &output);

Q_SIGNALS:
    void completed(const ReadingsResult &result);

private:
    void readAvailable();
    void completeIfReady();
    void finish(const ReadingsResult &result);
    void timedOut() override;
    void failedToStart() override;

    QByteArray m_data;
    bool m_outputClosed = false;
    bool m_processExited = false;
    bool m_interpreting = false;
};
