// SPDX-License-Identifier: MIT
#pragma once

#include "NotificationSending.h"
#include "NotificationState.h"
#include "UsageStore.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>

#include <functional>

// Applies the notification rule after each successful refresh of an account, remembers what was told
// in a file, and hands the notifications to the desktop.
class Notifier : public QObject {
    Q_OBJECT

public:
    Notifier(UsageStore &store, QSettings &settings, NotificationSending &desktop, QString statePath,
             const Clock &clock = Clock::system(), QObject *parent = nullptr);

    const NotificationState &state() const { return m_state; }

private:
    void accountRefreshed(const AccountId &account);

    UsageStore &m_store;
    QSettings &m_settings;
    NotificationSending &m_desktop;
    QString m_statePath;
    const Clock &m_clock;
    NotificationState m_state;
    NotificationState m_saved; // as last written to the file
};
