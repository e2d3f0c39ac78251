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
};

QString description(ClaudeClientError error);
FetchError::Kind fetchErrorKind(ClaudeClientError error);
