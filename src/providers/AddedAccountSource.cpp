// SPDX-License-Identifier: MIT
#include "AddedAccountSource.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

// Wraps another source and forwards a fetch to it only while the account's folder exists;
// otherwise the fetch ends with a Czech message naming both.
AddedAccountSource::AddedAccountSource(Account account, std::unique_ptr<QuotaSource> inner)
    : QuotaSource(std::move(account)), m_inner(std::move(inner))
{
}

QString AddedAccountSource::missingFolderText(const Account &account)
{
    return u"Složka účtu %1 neexistuje: %2"_s.arg(account.name, account.folder);
}

QCoro::Task<Result<ProviderSnapshot>> AddedAccountSource::fetch(Request request)
{
    // Tested anew on each fetch; a plain file at that path counts as missing.
    if (!QFileInfo(account().folder).isDir())
        co_return std::unexpected(PlatformError{missingFolderText(account())});
    co_return co_await m_inner->fetch(request);
}
