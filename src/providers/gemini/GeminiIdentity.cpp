// SPDX-License-Identifier: MIT
#include "GeminiIdentity.h"

#include "IdentityFile.h"

using namespace Qt::StringLiterals;

namespace GeminiIdentity {

// Reads the signed-in Google account's address from the file under the given home. An unreadable
// file or a missing `active` text gives no identity, and only the email is filled in.
std::optional<AccountIdentity> read(const QString &home)
{
    const std::optional<QJsonObject> accounts =
        IdentityFile::readObject(home + u"/.gemini/google_accounts.json"_s, maxFileBytes);
    if (!accounts)
        return std::nullopt;
    const std::optional<QString> active = IdentityFile::text(*accounts, u"active"_s);
    if (!active)
        return std::nullopt;
    AccountIdentity identity;
    identity.email = active;
    return identity;
}

} // namespace GeminiIdentity
