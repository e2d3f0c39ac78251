// SPDX-License-Identifier: MIT
#include "GeminiClient.h"

#include "AppPaths.h"
#include "ExecutableLocator.h"
#include "GeminiError.h"
#include "GeminiQuotaRequest.h"
#include "Resources.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace GeminiClient {

std::optional<QString> findExecutable(QSettings &settings)
{
    return ExecutableLocator::find(u"gemini"_s, settings, u"geminiExecutable"_s);
}

std::optional<QString> findNode(const QString &gemini)
{
    const QString besideLink = QFileInfo(gemini).path();
    const QString resolved = QFileInfo(gemini).canonicalFilePath();
    QStringList candidates{besideLink + u"/node"_s};
    if (!resolved.isEmpty())
        candidates.append(QFileInfo(resolved).path() + u"/node"_s);
    for (const QString &candidate : candidates) {
        if (candidate.startsWith(u'/') && ExecutableLocator::isExecutable(candidate))
            return candidate;
    }
    return ExecutableLocator::findOnSearchPath(u"node"_s);
}

// Runs one Gemini quota fetch as a coroutine. The overloads fill in what the caller leaves out:
// first the environment, then node and the helper script, until the last one creates a
// GeminiQuotaRequest and waits for its `completed` signal. A missing node or helper ends the fetch
// before a process is started.
QCoro::Task<ReadingsResult> fetch(QString executable)
{
    return fetch(std::move(executable), ExecutableLocator::environment());
}

QProcessEnvironment accountEnvironment(const QString &home, const QString &project)
{
    QProcessEnvironment environment = ExecutableLocator::environment();
    environment.insert(u"GEMINI_CLI_HOME"_s, home);
    // Both variables are set or removed together, so an inherited project cannot remain under the
    // other name.
    for (const QString &variable : {u"GOOGLE_CLOUD_PROJECT"_s, u"GOOGLE_CLOUD_PROJECT_ID"_s}) {
        if (project.isEmpty())
            environment.remove(variable);
        else
            environment.insert(variable, project);
    }
    return environment;
}

QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment)
{
    const std::optional<QString> node = findNode(executable);
    if (!node)
        co_return std::unexpected(GeminiError::nodeMissing);
    const std::optional<QString> helper = Resources::find(u"gemini-quota.mjs"_s);
    if (!helper)
        co_return std::unexpected(GeminiError::helperMissing);
    co_return co_await fetch(executable, *node, *helper, std::chrono::seconds(30), environment);
}

QCoro::Task<ReadingsResult> fetch(QString executable, QString node, QString helper,
                                  std::chrono::milliseconds timeout, QProcessEnvironment environment)
{
    environment.insert(u"QUOTAGLASS_GEMINI_CACHE"_s, AppPaths::geminiInstallationFile());
    auto *request = new GeminiQuotaRequest(executable, node, helper, timeout, environment);
    // Started from the event loop, so the completion cannot fire before we wait for it.
    QTimer::singleShot(0, request, &GeminiQuotaRequest::start);
    co_return co_await qCoro(request, &GeminiQuotaRequest::completed);
}

} // namespace GeminiClient
