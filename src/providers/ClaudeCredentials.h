// SPDX-License-Identifier: MIT
#pragma once

#include "ClaudeClientError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

// Claude Code's sign-in: a secret held in memory for one fetch only.
struct ClaudeCredentials {
    static constexpr qsizetype maxRecordBytes = 1'000'000;
    static constexpr qsizetype maxTokenCharacters = 16'383;

    QString accessToken;
    std::optional<QDateTime> expiresAt;

    using Result = std::expected<ClaudeCredentials, ClaudeClientError>;

    static Result parse(const QByteArray &record);
    // Blocks on the Secret Service or the file; run it off the main thread.
    static Result load(bool allowKeychainPrompt);

    friend bool operator==(const ClaudeCredentials &, const ClaudeCredentials &) = default;
};
