// SPDX-License-Identifier: MIT
#include "HistoryThrottle.h"

#include "HistoryDatabase.h"

#include <cstdlib>

// Limits how often readings reach the write callback. While the timer is idle, record() writes at
// once and starts it; while it runs, the newest delivery replaces the held one. The timeout writes
// what is held and starts another interval, or leaves the timer idle when nothing came. Each write
// also updates m_resets, against which later deliveries are compared to find a new window.
HistoryThrottle::HistoryThrottle(std::chrono::milliseconds interval, Write write, QObject *parent)
    : QObject(parent), m_write(std::move(write))
{
    m_interval.setSingleShot(true);
    m_interval.setInterval(interval);
    connect(&m_interval, &QTimer::timeout, this, &HistoryThrottle::writeHeld);
}

void HistoryThrottle::record(const QList<QuotaReading> &readings, const QDateTime &observedAt)
{
    if (m_interval.isActive() && !startsNewWindow(readings)) {
        m_held = Held{readings, observedAt};
        return;
    }
    // The held readings are older, so they go first to keep the history in time order. The
    // exchange empties m_held, so the timeout cannot write them again.
    if (m_held)
        write(*std::exchange(m_held, std::nullopt));
    write(Held{readings, observedAt});
    m_interval.start();
}

bool HistoryThrottle::startsNewWindow(const QList<QuotaReading> &readings) const
{
    for (const QuotaReading &reading : readings) {
        const auto known = m_resets.constFind(reading.id);
        // An id never written before does not count as a new window, so during an interval it is
        // held like the rest.
        if (known == m_resets.cend())
            continue;
        const std::optional<QDateTime> &before = *known;
        if (before.has_value() != reading.resetsAt.has_value())
            return true;
        if (before && std::abs(before->secsTo(*reading.resetsAt)) > HistoryDatabase::resetToleranceSeconds)
            return true;
    }
    return false;
}

void HistoryThrottle::write(const Held &held)
{
    for (const QuotaReading &reading : held.readings)
        m_resets.insert(reading.id, reading.resetsAt);
    m_write(held.readings, held.observedAt);
}

void HistoryThrottle::writeHeld()
{
    if (!m_held)
        return;
    write(*std::exchange(m_held, std::nullopt));
    m_interval.start();
}
