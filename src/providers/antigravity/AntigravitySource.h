// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaSource.h"

// Antigravity: snapshots its status line writes through our bridge into a file, read when it changes.
class AntigravitySource final : public QuotaSource {
public:
    AntigravitySource(Account account, const Clock &clock);

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;
    bool isPassive() const override { return true; }
    QString watchedFile() const override;
    // Its status line may rewrite the snapshot many times a second; a row a minute is enough.
    static constexpr std::chrono::minutes historyEvery{1};
    std::chrono::seconds historyInterval() const override { return historyEvery; }
    bool hasConnection() const override { return true; }
    bool isConnected() const override { return m_connected; }
    void checkConnection() override;
    Result<void> connect() override;
    Result<void> disconnect() override;
    ConnectionTexts connectionTexts() const override { return texts(); }
    static ConnectionTexts texts();

private:
    const Clock &m_clock;
    bool m_connected = false;
};
