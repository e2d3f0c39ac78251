// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaProvider.h"

#include <QString>

// One sign-in of one provider: the provider's own default one (key "") or one the user added.
struct Account {
    // Defaulted, so an account can be written with only the fields that matter.
    QuotaProvider provider{};
    QString key{};
    QString name{};
    QString folder{};
    int order = 0;
    QString project{};

    bool isDefault() const { return key.isEmpty(); }

    friend bool operator==(const Account &, const Account &) = default;
};

// What tells two accounts apart wherever something is kept per account.
struct AccountId {
    QuotaProvider provider;
    QString key;

    static AccountId of(const Account &account) { return {account.provider, account.key}; }

    friend bool operator==(const AccountId &, const AccountId &) = default;
};
