// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QString>

enum class ClaudeClientError {
    signInRequired,
    keychainPermissionRequired,
    credentialsUnavailable,
    rateLimited,
    accessDenied,
    connectionFailed,
    invalidResponse,
    unavailable,
    // This build reads no keyring, and the credentials file is missing.
    keyringNotBuilt,
};

QString description(ClaudeClientError error);
FetchError::Kind fetchErrorKind(ClaudeClientError error);
