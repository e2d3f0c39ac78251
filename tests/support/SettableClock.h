// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"

#include <optional>

// A clock a test sets; until it is set it follows the system's.
class SettableClock final : public Clock {
public:
    SettableClock() = default;
    explicit SettableClock(QDateTime now) : m_now(std::move(now)) {}

    QDateTime now() const override { return m_now ? *m_now : Clock::system().now(); }
    void set(std::optional<QDateTime> now) { m_now = std::move(now); }
    void advance(qint64 seconds) { m_now = now().addSecs(seconds); }

private:
    std::optional<QDateTime> m_now;
};
