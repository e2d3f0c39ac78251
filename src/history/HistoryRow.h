// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One stored reading as the server reported it at `observedAt`; `provider` is the provider's raw value,
// `account` the account's key (empty for the provider's default account).
struct HistoryRow {
    QString provider;
    QString id;
    QString name;
    QDateTime observedAt;
    std::optional<double> remainingPercent;
    std::optional<double> remainingAmount;
    std::optional<QDateTime> resetsAt;
    std::optional<qint64> durationMinutes;
    QString account;

    friend bool operator==(const HistoryRow &, const HistoryRow &) = default;
};
