// SPDX-License-Identifier: MIT
#include "CodexIdentity.h"

#include "IdentityFile.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace CodexIdentity {

// Reads which account a Codex folder is signed in to, from the claims of the ID token in its
// auth.json. Any step that fails on the way to the claims gives nullopt.
std::optional<AccountIdentity> read(const QString &folder)
{
    const std::optional<QJsonObject> auth = IdentityFile::readObject(folder + u"/auth.json"_s, maxFileBytes);
    if (!auth)
        return std::nullopt;
    const std::optional<QString> token =
        IdentityFile::text(auth->value("tokens"_L1).toObject(), u"id_token"_s);
    if (!token)
        return std::nullopt;
    // A signed JWT has three parts split by dots: header, payload and signature. The claims are in
    // the payload, index 1.
    const QStringList parts = token->split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    // JWT parts use the URL-safe alphabet. Without the abort flag invalid characters would be
    // skipped and the rest decoded.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument payload = QJsonDocument::fromJson(*decoded);
    if (!payload.isObject())
        return std::nullopt;
    const QJsonObject claims = payload.object();
    // The URL is just the name of a claim. Without that claim the object is empty, and the email
    // alone can still make an identity.
    const QJsonObject openai = claims.value("https://api.openai.com/auth"_L1).toObject();
    AccountIdentity identity{
        .email = IdentityFile::text(claims, u"email"_s),
        .organization = std::nullopt,
        .accountId = IdentityFile::text(openai, u"chatgpt_account_id"_s),
        .plan = IdentityFile::text(openai, u"chatgpt_plan_type"_s),
    };
    if (identity == AccountIdentity{})
        return std::nullopt;
    return identity;
}

} // namespace CodexIdentity
