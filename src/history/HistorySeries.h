// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryRow.h"
#include "QuotaReading.h"

#include <QList>

// One stored remaining share in time, as the sparkline and the recent rate use it.
struct HistoryPoint {
    QDateTime observedAt;
    double remainingPercent = 0;
    std::optional<QDateTime> resetsAt;

    friend bool operator==(const HistoryPoint &, const HistoryPoint &) = default;
};

// What the views and the pace make of a reading's stored rows.
namespace HistorySeries {

// Where the reading's sparkline begins: its window's start, or a day back where it has no duration.
QDateTime sparklineStart(const QuotaReading &reading, const QDateTime &now);

// The rows that carry a remaining share, in order.
QList<HistoryPoint> points(const QList<HistoryRow> &rows);

// The points of the reading's current window: since its start where it has a duration, otherwise the
// last points that share its reset time.
QList<HistoryPoint> currentWindow(const QList<HistoryPoint> &points, const QuotaReading &reading);

// Percentage points used per second over the window's last hour, where the window holds two points
// or more spanning a quarter of an hour; nothing otherwise. `latest`, what the last refresh saw,
// ends the hour where it is newer than the stored points (an unchanged reading writes no row).
std::optional<double> recentRate(const QList<HistoryPoint> &window,
                                 const std::optional<HistoryPoint> &latest = std::nullopt);

// When the stored rows of one reading saw its window reset, oldest first.
QList<QDateTime> resets(const QList<HistoryRow> &rows);

} // namespace HistorySeries
