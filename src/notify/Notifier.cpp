// SPDX-License-Identifier: MIT
#include "Notifier.h"

#include "NotificationRule.h"

Notifier::Notifier(UsageStore &store, QSettings &settings, DesktopNotifications &desktop, QString statePath,
                   Clock clock, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings), m_desktop(desktop),
      m_statePath(std::move(statePath)), m_clock(std::move(clock)),
      m_state(NotificationState::load(m_statePath))
{
    connect(&m_store, &UsageStore::providerRefreshed, this, &Notifier::providerRefreshed);
}

void Notifier::providerRefreshed(QuotaProvider provider)
{
    NotificationRule::Decision decision =
        NotificationRule::decide(m_state, provider, m_store.snapshot(provider), m_store.isVisible(provider),
                                 m_clock(), NotificationPreferences::read(m_settings));
    if (decision.state != m_state) {
        // Remembered before it is sent: a crash in between loses a notification rather than repeats it.
        // A file that cannot be written leaves the memory of this session.
        (void)decision.state.save(m_statePath);
        m_state = std::move(decision.state);
    }
    if (!decision.notifications.isEmpty())
        m_desktop.send(decision.notifications);
    else if (m_desktop.isAvailable() == false)
        // A server that appears later is noticed, and the settings stop calling it unavailable.
        m_desktop.checkAvailability();
}
