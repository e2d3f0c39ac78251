// SPDX-License-Identifier: MIT
#include "QuotaSource.h"

#include "AddedAccountSource.h"
#include "AntigravitySource.h"
#include "ClaudeCredentials.h"
#include "ClaudeSource.h"
#include "CodexClient.h"
#include "CodexSource.h"
#include "GeminiClient.h"
#include "GeminiSource.h"

namespace QuotaSources {

QuotaSourceList defaults(QSettings &settings, const Clock &clock)
{
    QuotaSourceList sources;
    sources.push_back(std::make_unique<CodexSource>(Account{.provider = QuotaProvider::codex}, settings));
    sources.push_back(
        std::make_unique<AntigravitySource>(Account{.provider = QuotaProvider::antigravity}, clock));
    sources.push_back(std::make_unique<ClaudeSource>(Account{.provider = QuotaProvider::claude},
                                                     ClaudeClient::Options{.clock = &clock}));
    sources.push_back(std::make_unique<GeminiSource>(Account{.provider = QuotaProvider::gemini}, settings));
    return sources;
}

std::unique_ptr<QuotaSource> added(const Account &account, QSettings &settings, const Clock &clock)
{
    std::unique_ptr<QuotaSource> inner;
    const QString folder = account.folder;
    switch (account.provider) {
    case QuotaProvider::codex:
        inner = std::make_unique<CodexSource>(
            account, settings,
            CodexSource::Options{&CodexClient::findExecutable, [folder](QString executable) {
                                     return CodexClient::fetch(std::move(executable),
                                                               CodexClient::accountEnvironment(folder));
                                 }});
        break;
    case QuotaProvider::gemini:
        inner = std::make_unique<GeminiSource>(
            account, settings,
            GeminiSource::Options{
                &GeminiClient::findExecutable, [folder, project = account.project](QString executable) {
                    return GeminiClient::fetch(std::move(executable),
                                               GeminiClient::accountEnvironment(folder, project));
                }});
        break;
    case QuotaProvider::claude: {
        // A client of its own, so a 429 answer holds back this account alone.
        ClaudeClient::Options options;
        options.credentialLoader = [folder](bool) { return ClaudeCredentials::loadFolder(folder); };
        options.clock = &clock;
        inner = std::make_unique<ClaudeSource>(account, std::move(options));
        break;
    }
    case QuotaProvider::antigravity:
        return nullptr;
    }
    return std::make_unique<AddedAccountSource>(account, std::move(inner));
}

} // namespace QuotaSources
