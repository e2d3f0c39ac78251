// SPDX-License-Identifier: MIT
#pragma once

#include "NotificationRule.h"
#include "NotificationSending.h"
#include "NotificationState.h"
#include "UsageStore.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>

#include <functional>

// Applies the notification rule after each successful refresh of an account, remembers what was told
// in a file, and hands the desktop one notification per refresh of the store, the worst of all its
// accounts' news.
class Notifier : public QObject {
    Q_OBJECT

public:
    Notifier(UsageStore &store, QSettings &settings, NotificationSending &desktop, QString statePath,
             const Clock &clock = Clock::system(), QObject *parent = nullptr);

    const NotificationState &state() const { return m_state; }
    // While the user looks at the readings in the panel, news is recorded as told but not sent.
    void setSuppressed(bool suppressed) { m_suppressed = suppressed; }

private:
    void accountRefreshed(const AccountId &account);
    void refreshEnded();

    UsageStore &m_store;
    QSettings &m_settings;
    NotificationSending &m_desktop;
    QString m_statePath;
    const Clock &m_clock;
    NotificationState m_state;
    NotificationState m_saved;            // as last written to the file
    QList<NotificationRule::News> m_news; // of the refresh under way
    bool m_suppressed = false;
};
