// SPDX-License-Identifier: MIT
#include "GeminiSource.h"

#include "GeminiClient.h"
#include "GeminiError.h"

GeminiSource::Options GeminiSource::realOptions()
{
    return Options{&GeminiClient::findExecutable,
                   [](QString executable) { return GeminiClient::fetch(std::move(executable)); }};
}

// The settings are held by reference and must outlive the source.
GeminiSource::GeminiSource(Account account, QSettings &settings, Options options)
    : QuotaSource(std::move(account)), m_settings(settings), m_options(std::move(options))
{
}

QCoro::Task<Result<ProviderSnapshot>> GeminiSource::fetch(Request)
{
    const std::optional<QString> executable = m_options.locate(m_settings);
    if (!executable)
        co_return std::unexpected(GeminiError::cliMissing);
    const ReadingsResult result = co_await m_options.fetch(*executable);
    if (!result)
        co_return std::unexpected(result.error());
    co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
}
