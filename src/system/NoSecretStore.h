// SPDX-License-Identifier: MIT
#pragma once

#include "SecretStore.h"

// A build without a keyring: every lookup says so, and the caller falls back to what it has.
class NoSecretStore final : public SecretStore {
public:
    Lookup find(const QString &, bool, std::chrono::milliseconds) const override { return NotBuilt{}; }
};
