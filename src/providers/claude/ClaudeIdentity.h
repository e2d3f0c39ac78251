// SPDX-License-Identifier: MIT
#pragma once

#include "AccountIdentity.h"

#include <QString>

#include <optional>

namespace ClaudeIdentity {

// The file also keeps Claude Code's per-project state, so it grows with use.
constexpr qint64 maxFileBytes = 32'000'000;

// From `oauthAccount` in Claude Code's configuration file (`.claude.json`).
std::optional<AccountIdentity> read(const QString &configurationFile);

} // namespace ClaudeIdentity
