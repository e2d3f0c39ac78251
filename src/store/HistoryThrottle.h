// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Keeps a source that delivers many times a minute from writing a history row each time: its
// readings are written at most once per interval, the latest of the interval at its end, and at
// once when a window resets (after the last reading held from the window before).
class HistoryThrottle : public QObject {
    Q_OBJECT

public:
    using Write = std::function<void(const QList<QuotaReading> &readings, const QDateTime &observedAt)>;

    HistoryThrottle(std::chrono::milliseconds interval, Write write, QObject *parent = nullptr);

    void record(const QList<QuotaReading> &readings, const QDateTime &observedAt);
    bool isHolding() const { return m_held.has_value(); }
    // Within an interval after a write: what comes now is held.
    bool isWaiting() const { return m_interval.isActive(); }

private:
    struct Held {
        QList<QuotaReading> readings;
        QDateTime observedAt;
    };

    bool startsNewWindow(const QList<QuotaReading> &readings) const;
    void write(const Held &held);
    void writeHeld();

    Write m_write;
    QTimer m_interval;
    std::optional<Held> m_held;
    // Each reading's reset as last written.
    QHash<QString, std::optional<QDateTime>> m_resets;
};
