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
