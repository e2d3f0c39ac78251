// SPDX-License-Identifier: MIT
#pragma once

#include "ClaudeClient.h"
#include "QuotaSource.h"

// Claude: the usage endpoint with Claude Code's own sign-in; its client keeps the 429 back-off.
class ClaudeSource final : public QuotaSource {
public:
    using Fetch = std::function<QCoro::Task<ReadingsResult>(bool allowKeychainPrompt)>;

    explicit ClaudeSource(Account account, ClaudeClient::Options options = {});
    // Fetched by `fetch` instead of a client of its own.
    ClaudeSource(Account account, Fetch fetch);

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;
    // Only the default account's sign-in is in the keyring; an added one's is its folder's file.
    bool canPrompt() const override { return account().isDefault(); }
    QString promptButtonText() const override { return promptText(); }
    static QString promptText();

private:
    std::unique_ptr<ClaudeClient> m_client;
    Fetch m_fetch;
};
