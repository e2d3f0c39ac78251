// SPDX-License-Identifier: MIT
#pragma once

#include "AntigravitySource.h"
#include "BridgeError.h"
#include "ClaudeSource.h"
#include "CodexError.h"
#include "GeminiError.h"
#include "QuotaSource.h"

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

    static QCoro::Task<Result<ProviderSnapshot>> answer(std::chrono::milliseconds delay,
                                                        ReadingsResult result)
    {
        co_await QCoro::sleepFor(delay);
        if (!result)
            co_return std::unexpected(result.error());
        co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
    }

    // One provider's default account, answering from the script.
    class Source : public QuotaSource {
    public:
        Source(Script &script, QuotaProvider provider)
            : QuotaSource(Account{.provider = provider}), m_script(script)
        {
        }
        // An added account, answering as its provider's default one does.
        Source(Script &script, Account account) : QuotaSource(std::move(account)), m_script(script) {}

        QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override
        {
            Script &script = m_script;
            switch (provider()) {
            case QuotaProvider::codex:
                if (!script.codexPath)
                    return answerAtOnce(CodexError::notFound());
                ++script.codexCalls;
                return answer(script.codexDelay, script.codex);
            case QuotaProvider::gemini:
                if (!script.geminiPath)
                    return answerAtOnce(GeminiError::cliMissing);
                ++script.geminiCalls;
                return answer(script.geminiDelay, script.gemini);
            case QuotaProvider::claude:
                ++script.claudeCalls;
                script.claudePrompts << request.allowPrompt;
                return answer(script.claudeDelay, script.claude);
            case QuotaProvider::antigravity:
                checkConnection();
                if (!script.connected)
                    return answerAtOnce(BridgeError::notConnected);
                ++script.antigravityCalls;
                return snapshotAtOnce(script.antigravity);
            }
            Q_UNREACHABLE();
        }

        bool isPassive() const override { return provider() == QuotaProvider::antigravity; }
        QString watchedFile() const override { return m_script.antigravitySnapshot; }
        bool canPrompt() const override { return provider() == QuotaProvider::claude; }
        QString promptButtonText() const override { return ClaudeSource::promptText(); }
        bool hasConnection() const override { return provider() == QuotaProvider::antigravity; }
        bool isConnected() const override { return !hasConnection() || m_connected; }
        void checkConnection() override
        {
            ++m_script.connectionChecks;
            m_connected = m_script.connected;
        }
        Result<void> connect() override
        {
            if (m_script.install)
                m_connected = true;
            return m_script.install;
        }
        Result<void> disconnect() override
        {
            if (m_script.remove)
                m_connected = false;
            return m_script.remove;
        }
        ConnectionTexts connectionTexts() const override { return AntigravitySource::texts(); }
        std::chrono::seconds historyInterval() const override
        {
            return provider() == QuotaProvider::antigravity ? AntigravitySource::historyEvery : 0s;
        }

    private:
        static QCoro::Task<Result<ProviderSnapshot>> answerAtOnce(FetchError error)
        {
            co_return std::unexpected(error);
        }
        static QCoro::Task<Result<ProviderSnapshot>> snapshotAtOnce(Result<ProviderSnapshot> result)
        {
            co_return result;
        }

        Script &m_script;
        bool m_connected = false;
    };

    QuotaSourceList sources()
    {
        QuotaSourceList list;
        for (QuotaProvider provider : QuotaProviders::allCases())
            list.push_back(std::make_unique<Source>(*this, provider));
        return list;
    }
};
