// SPDX-License-Identifier: MIT
#include "Notifier.h"

#include "NotificationRule.h"

namespace {

// Only the times a reading was last seen moved, by less than an hour: not worth a write to disk on
// every refresh; forgetting after a week needs no finer time.
bool onlySeenAtMoved(const NotificationState &saved, const NotificationState &next)
{
    if (saved.readings.keys() != next.readings.keys())
        return false;
    for (auto it = next.readings.cbegin(); it != next.readings.cend(); ++it) {
        NotificationState::Reading before = saved.readings.value(it.key());
        if (before.seenAt.secsTo(it->seenAt) > 3600)
            return false;
        before.seenAt = it->seenAt;
        if (before != *it)
            return false;
    }
    return true;
}

} // namespace

Notifier::Notifier(UsageStore &store, QSettings &settings, NotificationSending &desktop, QString statePath,
                   const Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings), m_desktop(desktop),
      m_statePath(std::move(statePath)), m_clock(clock), m_state(NotificationState::load(m_statePath)),
      m_saved(m_state)
{
    connect(&m_store, &UsageStore::accountRefreshed, this, &Notifier::accountRefreshed);
}

void Notifier::accountRefreshed(const AccountId &account)
{
    const QDateTime now = m_clock.now();
    const QuotaProvider provider = account.provider;
    QString name;
    for (const QuotaSource *source : m_store.sources()) {
        if (AccountId::of(source->account()) == account)
            name = source->account().name;
    }
    NotificationRule::Decision decision = NotificationRule::decide(
        m_state, {provider, account.key, name}, m_store.snapshot(account), m_store.isVisible(provider), now,
        NotificationPreferences::read(m_settings), QLocale::system(),
        [this, &account, &now](const QuotaReading &reading) { return m_store.pace(account, reading, now); });
    // Remembered before it is sent: a crash in between loses a notification rather than repeats it.
    // A file that cannot be written leaves the memory of this session.
    m_state = std::move(decision.state);
    if (!onlySeenAtMoved(m_saved, m_state) && m_state.save(m_statePath))
        m_saved = m_state;
    if (!decision.notifications.isEmpty())
        m_desktop.send(decision.notifications);
    else if (m_desktop.isAvailable() == false)
        // A server that appears later is noticed, and the settings stop calling it unavailable.
        m_desktop.checkAvailability();
}
