// SPDX-License-Identifier: MIT
#pragma once

#include "ClaudeClientError.h"
#include "SecretStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>

// Claude Code's sign-in: a secret held in memory for one fetch only.
struct ClaudeCredentials {
    static constexpr qsizetype maxRecordBytes = 1'000'000;
    static constexpr qsizetype maxTokenCharacters = 16'383;

    QString accessToken;
    std::optional<QDateTime> expiresAt;

    using Result = std::expected<ClaudeCredentials, ClaudeClientError>;

    // How long the keyring may take before the file is tried instead; with a prompt the user has
    // the time to answer the unlock dialog.
    struct KeyringLimits {
        std::chrono::milliseconds withoutPrompt = std::chrono::seconds(5);
        std::chrono::milliseconds withPrompt = std::chrono::minutes(2);
    };

    static Result parse(const QByteArray &record);
    // Blocks on the keyring or the file; run it off the main thread.
    static Result load(bool allowKeychainPrompt);
    static Result load(bool allowKeychainPrompt, const KeyringLimits &limits,
                       const SecretStore &keyring = SecretStore::platform());
    // An added account's sign-in: `{folder}/.credentials.json` alone, never the keyring.
    static Result loadFolder(const QString &folder);

    friend bool operator==(const ClaudeCredentials &, const ClaudeCredentials &) = default;
};
