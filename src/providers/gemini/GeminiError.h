// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QString>

enum class GeminiError {
    cliMissing,
    nodeMissing,
    helperMissing,
    launchFailed,
    invalidData,
    timedOut,
    authentication,
    setupRequired,
    unsupportedCLI,
    unavailable,
    noQuotas,
};

// The helper's error codes; anything unknown is `unavailable`.
GeminiError geminiErrorFromCode(const QString &code);

QString description(GeminiError error);
FetchError::Kind fetchErrorKind(GeminiError error);
