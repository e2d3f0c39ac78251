// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QDateTime>
#include <QString>

// One stored reading as the server reported it at `observedAt`; `provider` is the provider's raw value,
// `account` the account's key (empty for the provider's default account).
struct HistoryRow : QuotaReading {
    QString provider;
    QDateTime observedAt;
    QString account;

    friend bool operator==(const HistoryRow &, const HistoryRow &) = default;
};
