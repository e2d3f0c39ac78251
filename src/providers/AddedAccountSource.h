// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaSource.h"

// An account the user added: its provider's source, pointed at the account's folder, fetched only
// while that folder exists (Claude Code and Gemini CLI would create a missing one). It offers what
// that source offers for the account.
class AddedAccountSource final : public QuotaSource {
public:
    AddedAccountSource(Account account, std::unique_ptr<QuotaSource> inner);

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;
    void rest() override { m_inner->rest(); }
    bool isPassive() const override { return m_inner->isPassive(); }
    QString watchedFile() const override { return m_inner->watchedFile(); }
    std::chrono::seconds historyInterval() const override { return m_inner->historyInterval(); }
    bool canPrompt() const override { return m_inner->canPrompt(); }
    QString promptButtonText() const override { return m_inner->promptButtonText(); }
    bool hasConnection() const override { return m_inner->hasConnection(); }
    bool isConnected() const override { return m_inner->isConnected(); }
    void checkConnection() override { m_inner->checkConnection(); }
    Result<void> connect() override { return m_inner->connect(); }
    Result<void> disconnect() override { return m_inner->disconnect(); }
    ConnectionTexts connectionTexts() const override { return m_inner->connectionTexts(); }

    // "Složka účtu Práce neexistuje: /home/jana/.codex-prace"
    static QString missingFolderText(const Account &account);

private:
    std::unique_ptr<QuotaSource> m_inner;
};
