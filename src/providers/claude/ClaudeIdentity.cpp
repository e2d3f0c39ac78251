// SPDX-License-Identifier: MIT
#include "ClaudeIdentity.h"

#include "IdentityFile.h"

using namespace Qt::StringLiterals;

namespace ClaudeIdentity {

// Reads which account Claude Code is signed in to, giving nullopt when the file yields no object
// or none of the wanted fields.
std::optional<AccountIdentity> read(const QString &configurationFile)
{
    const std::optional<QJsonObject> configuration =
        IdentityFile::readObject(configurationFile, maxFileBytes);
    if (!configuration)
        return std::nullopt;
    // A missing or wrongly typed member becomes an empty object, so it needs no check of its own
    // before the test for an empty identity.
    const QJsonObject account = configuration->value("oauthAccount"_L1).toObject();
    AccountIdentity identity{
        .email = IdentityFile::text(account, u"emailAddress"_s),
        .organization = IdentityFile::text(account, u"organizationName"_s),
        .accountId = IdentityFile::text(account, u"accountUuid"_s),
        .plan = std::nullopt,
    };
    if (identity == AccountIdentity{})
        return std::nullopt;
    return identity;
}

} // namespace ClaudeIdentity
