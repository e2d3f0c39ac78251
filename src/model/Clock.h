// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

// Where "now" comes from, passed to whatever ages, stamps or schedules, so tests set the time
// instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    // In UTC.
    virtual QDateTime now() const = 0;

    // The system's clock; lives as long as the program.
    static const Clock &system();
};
