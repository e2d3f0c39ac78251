// SPDX-License-Identifier: MIT
#include "CodexSource.h"

#include "CodexClient.h"
#include "ExecutableLocator.h"

CodexSource::Options CodexSource::realOptions()
{
    return Options{&ExecutableLocator::findCodex,
                   [](QString executable) { return CodexClient::fetch(std::move(executable)); }};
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
    if (!result) {
        FetchError error = result.error();
        if (auto *codex = std::get_if<CodexError>(&error))
            codex->accountFolder = account().folder;
        co_return std::unexpected(std::move(error));
    }
    co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
}
