// SPDX-License-Identifier: MIT
#include "CodexSource.h"

#include "CodexClient.h"
#include "CodexError.h"
#include "ExecutableLocator.h"

CodexSource::Options CodexSource::realOptions(const QString &folder)
{
    // Shared by the copies of the options, and so the source's own.
    const auto kept = std::make_shared<CodexClient::KeptServer>();
    return Options{&CodexClient::findExecutable,
                   [kept, folder](QString executable) {
                       return kept->fetch(std::move(executable),
                                          folder.isEmpty() ? ExecutableLocator::environment()
                                                           : CodexClient::accountEnvironment(folder),
                                          folder);
                   },
                   [kept] { kept->rest(); }};
}

CodexSource::CodexSource(Account account, QSettings &settings, Options options)
    : QuotaSource(std::move(account)), m_settings(settings), m_options(std::move(options))
{
}

QCoro::Task<Result<ProviderSnapshot>> CodexSource::fetch(Request)
{
    const std::optional<QString> executable = m_options.locate(m_settings);
    if (!executable)
        co_return std::unexpected(CodexError::notFound());
    const ReadingsResult result = co_await m_options.fetch(*executable);
    if (!result)
        co_return std::unexpected(result.error());
    co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
}
