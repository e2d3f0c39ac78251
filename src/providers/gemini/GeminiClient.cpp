// SPDX-License-Identifier: MIT
#include "GeminiClient.h"

#include "ExecutableLocator.h"
#include "GeminiQuotaRequest.h"
#include "Resources.h"

#include <QCoroSignal>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace GeminiClient {

QCoro::Task<ReadingsResult> fetch(QString executable)
{
    const std::optional<QString> node = ExecutableLocator::findNode(executable);
    if (!node)
        co_return std::unexpected(GeminiError::nodeMissing);
    const std::optional<QString> helper = Resources::find(u"gemini-quota.mjs"_s);
    if (!helper)
        co_return std::unexpected(GeminiError::helperMissing);
    co_return co_await fetch(executable, *node, *helper);
}

QCoro::Task<ReadingsResult> fetch(QString executable, QString node, QString helper,
                                  std::chrono::milliseconds timeout)
{
    auto *request = new GeminiQuotaRequest(executable, node, helper, timeout);
    // Started from the event loop, so the completion cannot fire before we wait for it.
    QTimer::singleShot(0, request, &GeminiQuotaRequest::start);
    co_return co_await qCoro(request, &GeminiQuotaRequest::completed);
}

} // namespace GeminiClient
