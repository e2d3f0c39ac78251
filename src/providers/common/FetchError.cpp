// SPDX-License-Identifier: MIT
#include "FetchError.h"

QString description(const FetchError &error)
{
    return std::visit([](const auto &alternative) { return description(alternative); }, error);
}

bool needsPermission(const FetchError &error)
{
    const auto *claude = std::get_if<ClaudeClientError>(&error);
    return claude && *claude == ClaudeClientError::keychainPermissionRequired;
}

bool needsSetup(const FetchError &error)
{
    if (const auto *codex = std::get_if<CodexError>(&error))
        return codex->kind == CodexError::Kind::notFound;
    if (const auto *gemini = std::get_if<GeminiError>(&error))
        return *gemini == GeminiError::cliMissing || *gemini == GeminiError::nodeMissing ||
               *gemini == GeminiError::authentication;
    if (const auto *claude = std::get_if<ClaudeClientError>(&error))
        return *claude == ClaudeClientError::signInRequired;
    const auto *bridge = std::get_if<BridgeError>(&error);
    return bridge && *bridge == BridgeError::notConnected;
}
