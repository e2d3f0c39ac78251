// SPDX-License-Identifier: MIT
#pragma once

#include "BridgeError.h"
#include "ClaudeClientError.h"
#include "CodexError.h"
#include "GeminiError.h"
#include "PlatformError.h"
#include "QuotaParsingError.h"
#include "QuotaReading.h"

#include <QList>

#include <expected>
#include <variant>

// Any connector's failure, carried to the store, which shows only its description.
using FetchError =
    std::variant<QuotaParsingError, CodexError, GeminiError, ClaudeClientError, BridgeError, PlatformError>;

QString description(const FetchError &error);
// Whether the user can mend it by allowing a system prompt (a keyring's permission dialog).
bool needsPermission(const FetchError &error);
// Whether setting the provider up mends it: its tool not found, not signed in, not connected.
bool needsSetup(const FetchError &error);

template <class T> using Result = std::expected<T, FetchError>;

using ReadingsResult = Result<QList<QuotaReading>>;
