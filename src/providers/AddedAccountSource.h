// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaSource.h"

// An account the user added: its provider's source, pointed at the account's folder, fetched only
// while that folder exists (Claude Code and Gemini CLI would create a missing one).
class AddedAccountSource final : public QuotaSource {
public:
    AddedAccountSource(Account account, std::unique_ptr<QuotaSource> inner);

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;

    // "Složka účtu Práce neexistuje: /home/jana/.codex-prace"
    static QString missingFolderText(const Account &account);

private:
    std::unique_ptr<QuotaSource> m_inner;
};
