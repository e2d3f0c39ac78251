// SPDX-License-Identifier: MIT
#pragma once

#include "UsageSources.h"

#include <QCoroTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Store sources that answer with what a test puts in, after a short delay, and count their calls.
inline QuotaReading reading(const QString &id, std::optional<double> percent,
                            std::optional<double> amount = std::nullopt)
{
    return QuotaReading{id, id, percent, amount, std::nullopt, std::nullopt};
}

inline ReadingsResult readings(std::optional<double> percent, std::optional<double> amount = std::nullopt)
{
    return QList<QuotaReading>{reading(u"r"_s, percent, amount)};
}

// Scripted sources: each fetch answers after `delay` with what the test put in.
struct Script {
    std::optional<QString> codexPath = u"/opt/codex"_s;
    std::optional<QString> geminiPath = u"/opt/gemini"_s;
    ReadingsResult codex = readings(30);
    ReadingsResult gemini = readings(50);
    ReadingsResult claude = readings(70);
    std::chrono::milliseconds codexDelay = 10ms, geminiDelay = 10ms, claudeDelay = 10ms;
    bool connected = false;
    Result<ProviderSnapshot> antigravity = std::unexpected(BridgeError::notConnected);
    QString antigravitySnapshot; // the file watched for new snapshots; none by default
    Result<void> install{}, remove{};
    int codexCalls = 0, geminiCalls = 0, claudeCalls = 0, antigravityCalls = 0, connectionChecks = 0;
    QList<bool> claudePrompts;
    QStringList published; // which provider's fetch ended, in order

    static QCoro::Task<ReadingsResult> answer(std::chrono::milliseconds delay, ReadingsResult result)
    {
        co_await QCoro::sleepFor(delay);
        co_return result;
    }

    UsageSources sources()
    {
        return UsageSources{
            .findCodex = [this](QSettings &) { return codexPath; },
            .findGemini = [this](QSettings &) { return geminiPath; },
            .fetchCodex =
                [this](QString) {
                    ++codexCalls;
                    return answer(codexDelay, codex);
                },
            .fetchGemini =
                [this](QString) {
                    ++geminiCalls;
                    return answer(geminiDelay, gemini);
                },
            .fetchClaude =
                [this](bool prompt) {
                    ++claudeCalls;
                    claudePrompts << prompt;
                    return answer(claudeDelay, claude);
                },
            .antigravityIsConnected =
                [this] {
                    ++connectionChecks;
                    return connected;
                },
            .fetchAntigravity =
                [this] {
                    ++antigravityCalls;
                    return antigravity;
                },
            .installAntigravity = [this] { return install; },
            .removeAntigravity = [this] { return remove; },
            .antigravitySnapshotPath = [this] { return antigravitySnapshot; },
        };
    }
};
