// SPDX-License-Identifier: MIT
#include "Pace.h"

#include <algorithm>
#include <cmath>

namespace PaceRule {

namespace {

// Judges whether a quota lasts until its reset by projecting the observed use forward. Unusable
// input is rejected first, then the window's average rate is derived if its length is known, and a
// rate given by the caller takes precedence over it. The projection starts at the observation
// time, while the planned share is measured at the present.
constexpr qint64 staleAfterMsecs = 600'000;
// In a 300-minute window this asks for 15 minutes of elapsed time before an average is taken.
constexpr double tooEarlyShare = 0.05;
// A projection this close to the reset is even use, not running out.
constexpr double lastsWithinSeconds = 60;

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

std::optional<Pace> pace(const QuotaReading &reading, const QDateTime &observedAt, const QDateTime &now,
                         std::optional<double> ratePercentPerSecond)
{
    if (!reading.remainingPercent || !reading.resetsAt || !observedAt.isValid() || !now.isValid())
        return std::nullopt;
    const double remaining = *reading.remainingPercent;
    if (!std::isfinite(remaining))
        return std::nullopt;
    const QDateTime &resetsAt = *reading.resetsAt;
    const std::optional<QDateTime> start = windowStart(reading);
    const bool hasDuration = start.has_value();
    if (!hasDuration && !ratePercentPerSecond)
        return std::nullopt;
    // Also rejects a reading taken after its own reset, which would make the remaining time
    // negative.
    if (now >= resetsAt || observedAt.msecsTo(now) > staleAfterMsecs || observedAt > resetsAt)
        return std::nullopt;

    Pace result;
    std::optional<double> averageRate;
    const double p = std::clamp(remaining, 0.0, 100.0);
    const double used = 100.0 - p;
    if (hasDuration) {
        const double duration = double(*reading.durationMinutes) * 60.0;
        if (observedAt < *start)
            return std::nullopt;
        const double elapsed = secondsBetween(*start, observedAt);
        // Applies even when the caller supplies a rate. It also keeps the division below away from
        // zero, as a valid window has a positive length.
        if (elapsed < tooEarlyShare * duration)
            return std::nullopt;
        result.plannedRemainingPercent =
            std::clamp(100.0 * secondsBetween(now, resetsAt) / duration, 0.0, 100.0);
        averageRate = used / elapsed;
    }

    if (p <= 0) {
        result.state = Pace::State::exhausted;
        return result;
    }
    const double rate = ratePercentPerSecond.value_or(averageRate.value_or(0.0));
    // Without use or a positive finite rate there is no exhaustion time to compute, and the
    // division below would be meaningless.
    if (used <= 0 || !std::isfinite(rate) || rate <= 0) {
        result.state = Pace::State::lasts;
        return result;
    }
    // With 20 % left 150 minutes into a 300-minute window, the rate is 80 / 9000 s, so 2250 s
    // remain against 9000 s to the reset: it runs out.
    const double untilExhausted = p / rate;
    if (secondsBetween(observedAt, resetsAt) - untilExhausted >= lastsWithinSeconds) {
        result.state = Pace::State::runsOut;
        result.projectedExhaustionAt = observedAt.addMSecs(qint64(std::llround(untilExhausted * 1000.0)));
    } else {
        result.state = Pace::State::lasts;
    }
    return result;
}

} // namespace PaceRule
