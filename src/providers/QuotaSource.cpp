// SPDX-License-Identifier: MIT
#include "QuotaSource.h"

#include "AntigravitySource.h"
#include "ClaudeSource.h"
#include "CodexSource.h"
#include "GeminiSource.h"

namespace QuotaSources {

QuotaSourceList defaults(QSettings &settings)
{
    QuotaSourceList sources;
    sources.push_back(std::make_unique<CodexSource>(Account{.provider = QuotaProvider::codex}, settings));
    sources.push_back(std::make_unique<AntigravitySource>(Account{.provider = QuotaProvider::antigravity}));
    sources.push_back(std::make_unique<ClaudeSource>(Account{.provider = QuotaProvider::claude}));
    sources.push_back(std::make_unique<GeminiSource>(Account{.provider = QuotaProvider::gemini}, settings));
    return sources;
}

} // namespace QuotaSources
