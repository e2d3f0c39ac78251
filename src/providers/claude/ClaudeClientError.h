// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Lists the ways in which loading the credentials or asking the usage endpoint can fail; both
// steps share it.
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
