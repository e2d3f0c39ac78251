// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

// What the desktop tells of the session: whether it is away (locked, or the machine going to
// sleep) and whether the machine runs on battery. Learnt from the desktop's signals, never by
// asking again and again; where nothing tells, it stays present and on mains power.
class DesktopState : public QObject {
    Q_OBJECT

public:
    // This build's: the desktop's services on D-Bus, or one that never changes.
    static std::unique_ptr<DesktopState> platform(QObject *parent = nullptr);

    explicit DesktopState(QObject *parent = nullptr) : QObject(parent) {}

    bool isAway() const { return m_locked || m_asleep; }
    bool isOnBattery() const { return m_onBattery; }

Q_SIGNALS:
    void awayChanged(bool away);
    void onBatteryChanged(bool onBattery);

protected:
    void setLocked(bool locked);
    void setAsleep(bool asleep);
    void setOnBattery(bool onBattery);

private:
    void changeAway(bool &part, bool value);

    bool m_locked = false, m_asleep = false, m_onBattery = false;
};
