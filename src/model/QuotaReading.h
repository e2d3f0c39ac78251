// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>
#include <QtNumeric>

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

// Ten years: a longer window is no window length at all, so no time made from one can overflow.
constexpr qint64 longestWindowMinutes = 5'259'600;

// When the reading's window began: its reset less its length, where it has both and the length is
// one a window can have.
inline std::optional<QDateTime> windowStart(const QuotaReading &reading)
{
    if (!reading.resetsAt || !reading.durationMinutes || *reading.durationMinutes <= 0 ||
        *reading.durationMinutes > longestWindowMinutes)
        return std::nullopt;
    qint64 seconds = 0;
    if (qMulOverflow(*reading.durationMinutes, qint64(60), &seconds))
        return std::nullopt;
    return reading.resetsAt->addSecs(-seconds);
}
