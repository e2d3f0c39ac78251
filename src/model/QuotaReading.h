// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One usage window of one provider. Percentages are remaining, on a 0-100 scale.
struct QuotaReading {
    QString id;
    QString name;
    std::optional<double> remainingPercent;
    std::optional<double> remainingAmount;
    std::optional<QDateTime> resetsAt;
    std::optional<qint64> durationMinutes;

    friend bool operator==(const QuotaReading &, const QuotaReading &) = default;
};
