// SPDX-License-Identifier: MIT
#pragma once

#include "SecretStore.h"

// The freedesktop Secret Service, any schema. One bus connection and one service connection serve
// every lookup of the process; the items and their locked state are asked for afresh each time.
// Without a session bus, or with nothing providing the service on it, a lookup finds NoService.
class SecretServiceStore final : public SecretStore {
public:
    Lookup find(const QString &service, bool allowPrompt, std::chrono::milliseconds limit) const override;
};
