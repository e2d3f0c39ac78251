// SPDX-License-Identifier: MIT
#pragma once

#include "AccountIdentity.h"

#include <QString>

#include <optional>

namespace CodexIdentity {

constexpr qint64 maxFileBytes = 1'000'000;

// From the payload of the ID token in `{folder}/auth.json`; its signature is not checked, as the
// identity only labels the account.
std::optional<AccountIdentity> read(const QString &folder);

} // namespace CodexIdentity
