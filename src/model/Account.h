// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaProvider.h"

#include <QString>

// One signed-in account of a provider: the folder its tool keeps the sign-in in. The key is empty
// for the provider's implicit default account, which follows the tool's own environment.
struct Account {
    QuotaProvider provider = QuotaProvider::codex;
    QString key;
    QString name;
    QString folder;
    int order = 0;
    QString project;

    bool isDefault() const { return key.isEmpty(); }

    friend bool operator==(const Account &, const Account &) = default;
};
