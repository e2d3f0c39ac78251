// SPDX-License-Identifier: MIT
#pragma once

#include "AccountIdentity.h"

#include <QString>

#include <optional>

namespace GeminiIdentity {

constexpr qint64 maxFileBytes = 1'000'000;

// The active Google account in `{home}/.gemini/google_accounts.json`.
std::optional<AccountIdentity> read(const QString &home);

} // namespace GeminiIdentity
