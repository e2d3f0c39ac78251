// SPDX-License-Identifier: MIT
#include "HistorySeries.h"

#include "HistoryDatabase.h"

#include <cmath>

namespace HistorySeries {

namespace {

// Turns one reading's stored rows into what is drawn and measured: rows become points, points are
// cut to the current window, and a rate or a list of resets is computed. Nothing is kept between
// calls. The input must be oldest first, because the code compares neighbours and walks back from
// the end of the list.
constexpr qint64 minimumSpanSeconds = 15 * 60;
constexpr qint64 rateSpanSeconds = 60 * 60;

// Two missing times are equal, one missing is not. With 60 seconds of tolerance, 12:00:00 and
// 12:01:00 match, 12:01:01 does not.
bool sameReset(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || std::abs(a->secsTo(*b)) <= HistoryDatabase::resetToleranceSeconds;
}

} // namespace

QDateTime sparklineStart(const QuotaReading &reading, const QDateTime &now)
{
    return windowStart(reading).value_or(now.addSecs(-24 * 3600));
}

QList<HistoryPoint> points(const QList<HistoryRow> &rows)
{
    QList<HistoryPoint> result;
    for (const HistoryRow &row : rows) {
        if (row.remainingPercent && std::isfinite(*row.remainingPercent))
            result.append(HistoryPoint{row.observedAt, *row.remainingPercent, row.resetsAt});
    }
    return result;
}

QList<HistoryPoint> currentWindow(const QList<HistoryPoint> &points, const QuotaReading &reading)
{
    if (!reading.resetsAt)
        return {};
    // Walks back from the newest point and stops at the first that does not belong, so an older
    // stretch is not joined on. With no match `first` stays at the size and the result is empty.
    qsizetype first = points.size();
    if (const std::optional<QDateTime> start = windowStart(reading)) {
        while (first > 0 && points[first - 1].observedAt >= *start)
            --first;
    } else {
        while (first > 0 && sameReset(points[first - 1].resetsAt, reading.resetsAt))
            --first;
    }
    return points.mid(first);
}

std::optional<double> recentRate(const QList<HistoryPoint> &stored, const std::optional<HistoryPoint> &latest)
{
    // Checked before `latest` is added, so `latest` cannot make a short history long enough.
    if (stored.size() < 2 || stored.first().observedAt.secsTo(stored.last().observedAt) < minimumSpanSeconds)
        return std::nullopt;
    QList<HistoryPoint> window = stored;
    if (latest && latest->observedAt > window.last().observedAt)
        window.append(*latest);
    const QDateTime boundary = window.last().observedAt.addSecs(-rateSpanSeconds);
    // The last point before the hour also counts: sparse rows of a calm stretch still span the hour.
    qsizetype first = window.size() - 1;
    // With points at 10:00, 10:50 and 12:00 the boundary is 11:00 and the walk stops at 10:50, so
    // the rate covers 70 minutes.
    while (first > 0 && window[first].observedAt > boundary)
        --first;
    const HistoryPoint &from = window[first];
    const HistoryPoint &to = window.last();
    const qint64 seconds = from.observedAt.secsTo(to.observedAt);
    if (seconds <= 0)
        return std::nullopt;
    // Positive while the share falls: 80 to 68 over 3600 seconds gives 12 / 3600, about 0.0033.
    return (from.remainingPercent - to.remainingPercent) / double(seconds);
}

QList<QDateTime> resets(const QList<HistoryRow> &rows)
{
    QList<QDateTime> result;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const HistoryRow &before = rows[i - 1];
        const HistoryRow &after = rows[i];
        if (!before.resetsAt || !after.resetsAt || sameReset(before.resetsAt, after.resetsAt))
            continue;
        // The old reset time is when it happened, if it lies between the two rows.
        const bool between = *before.resetsAt > before.observedAt && *before.resetsAt <= after.observedAt;
        // A reset due at 12:00 between rows at 11:50 and 12:10 is dated 12:00; if the later row is
        // from 11:55, it is dated 11:55.
        result.append(between ? *before.resetsAt : after.observedAt);
    }
    return result;
}

} // namespace HistorySeries
