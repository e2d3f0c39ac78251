// SPDX-License-Identifier: MIT
#include "CodexClient.h"

#include "CodexRateLimitRequest.h"

#include <QCoroSignal>
#include <QTimer>

namespace CodexClient {

QCoro::Task<ReadingsResult> fetch(QString executable, std::chrono::milliseconds timeout)
{
    auto *request = new CodexRateLimitRequest(executable, timeout);
    // Started from the event loop, so the completion cannot fire before we wait for it.
    QTimer::singleShot(0, request, &CodexRateLimitRequest::start);
    co_return co_await qCoro(request, &CodexRateLimitRequest::completed);
}

} // namespace CodexClient
