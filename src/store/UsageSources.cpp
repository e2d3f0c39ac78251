// SPDX-License-Identifier: MIT
#include "UsageSources.h"

#include "AntigravityBridge.h"
#include "CodexClient.h"
#include "ExecutableLocator.h"
#include "GeminiClient.h"

// Binds each operation of the store to its real connector. The Codex and Gemini fetches need the
// path of an executable, which the matching find member supplies if it has one, so the search
// comes before the fetch. fetchClaude stays empty, and calling an empty std::function throws, so
// it must be tested first.
UsageSources UsageSources::real()
{
    return UsageSources{
        .findCodex = &ExecutableLocator::findCodex,
        .findGemini = &ExecutableLocator::findGemini,
        .fetchCodex = [](QString executable) { return CodexClient::fetch(std::move(executable)); },
        .fetchGemini = [](QString executable) { return GeminiClient::fetch(std::move(executable)); },
        .fetchClaude = {},
        .antigravityIsConnected = &AntigravityBridge::isConnected,
        .fetchAntigravity = &AntigravityBridge::readSnapshot,
        .installAntigravity = &AntigravityBridge::install,
        .removeAntigravity = &AntigravityBridge::removeConnection,
        .antigravitySnapshotPath = &AntigravityBridge::snapshotPath,
    };
}
