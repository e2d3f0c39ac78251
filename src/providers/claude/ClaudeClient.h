// SPDX-License-Identifier: MIT
#pragma once

#include "ClaudeCredentials.h"
#include "Clock.h"
#include "FetchError.h"
#include "HttpsChild.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// Fetches the Claude usage windows with Claude Code's own sign-in. Lives on the main thread;
// its only state is the back-off instant that a 429 answer moves forward.
class ClaudeClient : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxBody = 1'000'000;

    using CredentialLoader = std::function<ClaudeCredentials::Result(bool allowKeychainPrompt)>;

    struct Options {
        CredentialLoader credentialLoader = [](bool allowPrompt) {
            return ClaudeCredentials::load(allowPrompt);
        };
        // PEM, trusted beside the system's certificates (a test server's own).
        QList<QByteArray> extraCaCertificates = {};
        // The helper that makes the request in a child; without one nothing can be fetched.
        std::optional<QString> helper = HttpsChild::helper();
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
        std::chrono::milliseconds overallTimeout = std::chrono::seconds(25);
        // What the back-off and the token's expiry are judged against.
        const Clock *clock = &Clock::system();
    };

    explicit ClaudeClient(QObject *parent = nullptr);
    explicit ClaudeClient(Options options, QObject *parent = nullptr);

    QCoro::Task<ReadingsResult> fetch(bool allowKeychainPrompt);

    QDateTime nextAllowedFetch() const { return m_nextAllowedFetch; }

    // Seconds to wait after a 429 answer, from its Retry-After header, fraction kept.
    static double retryAfterSeconds(const std::optional<QByteArray> &header);
    // https://api.anthropic.com, or QUOTAGLASS_CLAUDE_API_BASE_URL when that is https, or plain
    // http to a literal loopback address ("localhost" given as 127.0.0.1).
    static std::optional<QUrl> apiBaseUrl();

private:
    Options m_options;
    QDateTime m_nextAllowedFetch = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
};
