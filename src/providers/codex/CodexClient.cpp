// SPDX-License-Identifier: MIT
#include "CodexClient.h"

#include "CodexRateLimitRequest.h"
#include "CodexShim.h"
#include "ExecutableLocator.h"

#include <QCoroSignal>
#include <QTimer>

namespace CodexClient {

std::optional<QString> findExecutable(QSettings &settings)
{
    return ExecutableLocator::find(QStringLiteral("codex"), settings, QStringLiteral("codexExecutable"));
}

QCoro::Task<ReadingsResult> fetch(QString executable, std::chrono::milliseconds timeout)
{
    return fetch(std::move(executable), ExecutableLocator::environment(), timeout);
}

QProcessEnvironment accountEnvironment(const QString &folder)
{
    QProcessEnvironment environment = ExecutableLocator::environment();
    environment.insert(QStringLiteral("CODEX_HOME"), folder);
    environment.remove(QStringLiteral("CODEX_ACCESS_TOKEN"));
    return environment;
}

namespace {

QCoro::Task<ReadingsResult> run(CodexRateLimitRequest *request)
{
    // Started from the event loop, so the completion cannot fire before we wait for it.
    QTimer::singleShot(0, request, &CodexRateLimitRequest::start);
    co_return co_await qCoro(request, &CodexRateLimitRequest::completed);
}

} // namespace

QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment,
                                  std::chrono::milliseconds timeout)
{
    const CodexShim::Start start = CodexShim::resolve(executable, environment);
    return run(new CodexRateLimitRequest(start.program, timeout, start.environment));
}

QCoro::Task<ReadingsResult> fetchAccount(QString executable, QString folder)
{
    const CodexShim::Start start = CodexShim::resolve(executable, accountEnvironment(folder));
    return run(new CodexRateLimitRequest(start.program, std::chrono::seconds(15), start.environment, folder));
}

} // namespace CodexClient
