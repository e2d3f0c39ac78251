// SPDX-License-Identifier: MIT
#include "DesktopState.h"

// Stores the flags and signals only real changes: locking and then sleeping emits
// awayChanged(true) once.
void DesktopState::setLocked(bool locked)
{
    changeAway(m_locked, locked);
}

void DesktopState::setAsleep(bool asleep)
{
    changeAway(m_asleep, asleep);
}

void DesktopState::changeAway(bool &part, bool value)
{
    // Taken before the write, because `part` is one of the flags isAway() reads.
    const bool was = isAway();
    part = value;
    if (isAway() != was)
        Q_EMIT awayChanged(isAway());
}

void DesktopState::setOnBattery(bool onBattery)
{
    if (onBattery == m_onBattery)
        return;
    m_onBattery = onBattery;
    Q_EMIT onBatteryChanged(onBattery);
}
