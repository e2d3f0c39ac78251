// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QDateTime>

#include <optional>

// Whether a window lasts until its reset at the rate it is being used.
struct Pace {
    enum class State { exhausted, runsOut, lasts };

    State state = State::lasts;
    // What would be left now if the window were used evenly; only for windows with a known length.
    std::optional<double> plannedRemainingPercent;
    // When the reading reaches 0 % at the rate used; only when that comes before the reset.
    std::optional<QDateTime> projectedExhaustionAt;

    friend bool operator==(const Pace &, const Pace &) = default;
};

namespace PaceRule {

// No pace for stale, inconsistent or too young data. `ratePercentPerSecond` replaces the window's
// average use so far when the caller knows a better one; with it, a window of unknown length gets a
// pace too.
std::optional<Pace> pace(const QuotaReading &reading, const QDateTime &observedAt, const QDateTime &now,
                         std::optional<double> ratePercentPerSecond = std::nullopt);

} // namespace PaceRule
