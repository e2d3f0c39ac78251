// SPDX-License-Identifier: MIT
#include "ClaudeSource.h"

// Joins the Claude client to the common source interface through one stored function. This
// constructor builds a client and stores a call to it; the other stores the function it is given
// and leaves the client null.
ClaudeSource::ClaudeSource(Account account, ClaudeClient::Options options)
    : QuotaSource(std::move(account)), m_client(std::make_unique<ClaudeClient>(std::move(options)))
{
    // The raw pointer stays valid for the stored lambda, because m_client is declared before
    // m_fetch and so is destroyed after it.
    m_fetch = [client = m_client.get()](bool allowPrompt) { return client->fetch(allowPrompt); };
}

QString ClaudeSource::promptText()
{
    return QStringLiteral("Povolit přístup k přihlášení Claude");
}

ClaudeSource::ClaudeSource(Account account, Fetch fetch)
    : QuotaSource(std::move(account)), m_fetch(std::move(fetch))
{
}

QCoro::Task<Result<ProviderSnapshot>> ClaudeSource::fetch(Request request)
{
    const ReadingsResult result = co_await m_fetch(request.allowPrompt);
    if (!result)
        co_return std::unexpected(result.error());
    co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
}
