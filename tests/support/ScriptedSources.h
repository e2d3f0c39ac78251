// SPDX-License-Identifier: MIT
#pragma once

#include "AntigravitySource.h"
#include "BridgeError.h"
#include "ClaudeSource.h"
#include "CodexError.h"
#include "GeminiError.h"
#include "QuotaSource.h"

#include <QCoroTimer>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Store sources that answer with what a test puts in, after a short delay, and count their calls.
inline QuotaReading reading(const QString &id, std::optional<double> percent,
                            std::optional<double> amount = std::nullopt)
{
    return QuotaReading{id, id, percent, amount, std::nullopt, std::nullopt};
}

// Wraps one reading, with the fixed id "r", as a success: readings(30) is a list of one entry
// whose percent is 30.
inline ReadingsResult readings(std::optional<double> percent, std::optional<double> amount = std::nullopt)
{
    return QList<QuotaReading>{reading(u"r"_s, percent, amount)};
}

// What the sources of one provider answer and offer, shared by its default account and any added one.
struct ScriptedProvider {
    // An active source answers `answer` after `delay`; a passive one answers `snapshot` at once.
    ReadingsResult answer = readings(50);
    std::chrono::milliseconds delay = 10ms;
    bool passive = false;
    Result<ProviderSnapshot> snapshot = ProviderSnapshot{};
    QString watchedFile{}; // none by default
    std::chrono::seconds historyInterval = 0s;
    // Answered at once, with no call counted, while its tool is not installed or it is not connected.
    std::optional<FetchError> notSetUp{};
    bool installed = true;
    // Set: the source must be connected first, and says this of it.
    std::optional<QuotaSource::ConnectionTexts> connection{};
    bool connected = false;
    Result<void> connectResult{}, disconnectResult{};
    // Not empty: a fetch may ask for a system prompt, allowed by a button saying this.
    QString promptButton{};

    int calls = 0, connectionChecks = 0;
    QList<bool> prompts{}; // each counted fetch's `allowPrompt`
};

// Scripted sources: each fetch answers with what the test put in for its provider.
struct Script {
    // As the real providers behave where the store and the panel can tell; any other provider
    // answers `readings(50)` and offers nothing more.
    std::map<QuotaProvider, ScriptedProvider> providers{
        {QuotaProvider::codex, {.answer = readings(30), .notSetUp = CodexError::notFound()}},
        {QuotaProvider::antigravity,
         {.passive = true,
          .snapshot = std::unexpected(BridgeError::notConnected),
          .historyInterval = AntigravitySource::historyEvery,
          .notSetUp = BridgeError::notConnected,
          .connection = AntigravitySource::texts()}},
        {QuotaProvider::claude, {.answer = readings(70), .promptButton = ClaudeSource::promptText()}},
        {QuotaProvider::gemini, {.answer = readings(50), .notSetUp = GeminiError::cliMissing}},
    };

    ScriptedProvider &operator[](QuotaProvider provider) { return providers[provider]; }

    // Static and taking its arguments by value, so the coroutine holds its own copies across the
    // sleep. Changing the script during the delay affects later fetches, not one already under
    // way.
    static QCoro::Task<Result<ProviderSnapshot>> answer(std::chrono::milliseconds delay,
                                                        ReadingsResult result)
    {
        co_await QCoro::sleepFor(delay);
        if (!result)
            co_return std::unexpected(result.error());
        co_return ProviderSnapshot{*result, std::nullopt, std::nullopt, std::nullopt};
    }

    // One account of any provider, answering from its provider's part of the script.
    class Source : public QuotaSource {
    public:
        // The provider's default account.
        Source(Script &script, QuotaProvider provider)
            : QuotaSource(Account{.provider = provider}), m_script(script)
        {
        }
        // An added account, answering as its provider's default one does.
        Source(Script &script, Account account) : QuotaSource(std::move(account)), m_script(script) {}

        QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override
        {
            ScriptedProvider &part = this->part();
            if (hasConnection()) {
                checkConnection();
                if (!m_connected)
                    return answerAtOnce(*part.notSetUp);
            }
            if (!part.installed)
                return answerAtOnce(*part.notSetUp);
            ++part.calls;
            part.prompts << request.allowPrompt;
            if (part.passive)
                return snapshotAtOnce(part.snapshot);
            return answer(part.delay, part.answer);
        }

        bool isPassive() const override { return part().passive; }
        QString watchedFile() const override { return part().watchedFile; }
        std::chrono::seconds historyInterval() const override { return part().historyInterval; }
        bool canPrompt() const override { return !part().promptButton.isEmpty(); }
        QString promptButtonText() const override { return part().promptButton; }
        bool hasConnection() const override { return part().connection.has_value(); }
        bool isConnected() const override { return !hasConnection() || m_connected; }
        void checkConnection() override
        {
            ++part().connectionChecks;
            m_connected = part().connected;
        }
        Result<void> connect() override
        {
            if (part().connectResult)
                m_connected = true;
            return part().connectResult;
        }
        Result<void> disconnect() override
        {
            if (part().disconnectResult)
                m_connected = false;
            return part().disconnectResult;
        }
        ConnectionTexts connectionTexts() const override
        {
            return part().connection.value_or(ConnectionTexts{});
        }

    private:
        ScriptedProvider &part() const { return m_script[provider()]; }
        static QCoro::Task<Result<ProviderSnapshot>> answerAtOnce(FetchError error)
        {
            co_return std::unexpected(error);
        }
        static QCoro::Task<Result<ProviderSnapshot>> snapshotAtOnce(Result<ProviderSnapshot> result)
        {
            co_return result;
        }

        // Shared by all sources built from one script, whereas m_connected belongs to each source.
        Script &m_script;
        bool m_connected = false;
    };

    // Each provider's default account.
    QuotaSourceList sources()
    {
        QuotaSourceList list;
        for (QuotaProvider provider : QuotaProviders::allCases())
            list.push_back(std::make_unique<Source>(*this, provider));
        return list;
    }
};
