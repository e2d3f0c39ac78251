// SPDX-License-Identifier: MIT
#include "ClaudeCredentials.h"

#include "ExecutableLocator.h"
#include "QuotaParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The outermost instants every date computation here can still compare.
QDateTime earliestInstant()
{
    return QDateTime(QDate(-9999, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime latestInstant()
{
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

ClaudeCredentials::Result readFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > ClaudeCredentials::maxRecordBytes)
        return std::unexpected(ClaudeClientError::signInRequired);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ClaudeClientError::signInRequired);
    // Read no more than the limit, in case the file grew after its size was taken.
    const QByteArray record = file.read(ClaudeCredentials::maxRecordBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(ClaudeClientError::signInRequired);
    return ClaudeCredentials::parse(record);
}

} // namespace

ClaudeCredentials::Result ClaudeCredentials::parse(const QByteArray &record)
{
    if (record.size() > maxRecordBytes)
        return std::unexpected(ClaudeClientError::signInRequired);
    const QJsonDocument document = QJsonDocument::fromJson(record);
    const QJsonValue oauth = document.object().value("claudeAiOauth"_L1);
    const QJsonValue token = oauth.toObject().value("accessToken"_L1);
    if (!document.isObject() || !oauth.isObject() || !token.isString())
        return std::unexpected(ClaudeClientError::signInRequired);

    const QString accessToken = token.toString();
    // Visible ASCII only: a token with spaces, line breaks or other letters is not one we send.
    const bool visibleAscii = std::all_of(accessToken.begin(), accessToken.end(),
                                          [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; });
    if (accessToken.trimmed().isEmpty() || accessToken.size() > maxTokenCharacters || !visibleAscii)
        return std::unexpected(ClaudeClientError::signInRequired);

    std::optional<QDateTime> expiresAt;
    if (const auto milliseconds = QuotaParser::doubleValue(oauth.toObject().value("expiresAt"_L1));
        milliseconds && std::isfinite(*milliseconds)) {
        // An instant beyond what a date holds still says "long ago" or "far ahead": the nearest
        // representable one keeps that, where no expiry at all would send an expired token.
        expiresAt = QuotaParser::instantFromEpochSeconds(*milliseconds / 1000.0)
                        .value_or(*milliseconds < 0 ? earliestInstant() : latestInstant());
    }
    return ClaudeCredentials{accessToken, expiresAt};
}

ClaudeCredentials::Result ClaudeCredentials::loadFolder(const QString &folder)
{
    return readFile(folder + u"/.credentials.json"_s);
}

ClaudeCredentials::Result ClaudeCredentials::load(bool allowKeychainPrompt)
{
    return load(allowKeychainPrompt, KeyringLimits{});
}

ClaudeCredentials::Result ClaudeCredentials::load(bool allowKeychainPrompt, const KeyringLimits &limits,
                                                  const SecretStore &keyring)
{
    const QString configDir = qEnvironmentVariable("CLAUDE_CONFIG_DIR");
    if (!configDir.isEmpty())
        return readFile(ExecutableLocator::expandTilde(configDir) + u"/.credentials.json"_s);

    const SecretStore::Lookup lookup =
        keyring.find(u"Claude Code-credentials"_s, allowKeychainPrompt,
                     allowKeychainPrompt ? limits.withPrompt : limits.withoutPrompt);
    if (const auto *found = std::get_if<SecretStore::Found>(&lookup))
        return parse(found->secret);
    if (std::holds_alternative<SecretStore::Locked>(lookup))
        return std::unexpected(ClaudeClientError::keychainPermissionRequired);
    if (std::holds_alternative<SecretStore::Failed>(lookup))
        return std::unexpected(ClaudeClientError::credentialsUnavailable);
    // No item, no service, or a service that did not answer in time: the file stands in.
    const QString file = QDir::homePath() + u"/.claude/.credentials.json"_s;
    // Without a keyring in the build, a missing file may only mean the sign-in is kept where we
    // cannot look: say so rather than ask for a sign-in the user has made.
    if (std::holds_alternative<SecretStore::NotBuilt>(lookup) && !QFileInfo::exists(file))
        return std::unexpected(ClaudeClientError::keyringNotBuilt);
    return readFile(file);
}
