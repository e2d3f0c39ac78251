// SPDX-License-Identifier: MIT
#pragma once

#include "Notification.h"
#include "NotificationPreferences.h"
#include "NotificationState.h"
#include "Pace.h"
#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include <QDateTime>
#include <QList>
#include <QLocale>

#include <functional>

// When a refresh is worth telling the user about: a level reached, a pace that will not last until
// the reset, a window available again. Each once; the state says what has been told.
namespace NotificationRule {

// Older readings are not news.
constexpr qint64 freshForSeconds = 10 * 60;
// Reset times jitter between answers; one further away than this is another window.
constexpr qint64 sameWindowSeconds = 15 * 60;
// A level is armed again only well above it, so a value wobbling around it is told once.
constexpr double rearmMargin = 5;
constexpr qint64 forgetAfterSeconds = 7 * 24 * 3600;

struct Decision {
    QList<Notification> notifications;
    NotificationState state;
};

// How a reading's pace is judged; the store's also knows the rate of its recent history.
using PaceOf = std::function<std::optional<Pace>(const QuotaReading &reading)>;

// `snapshot` is the provider's after a refresh; one that carries an error changes nothing. Without
// `paceOf`, the pace is that of the window's average use.
Decision decide(const NotificationState &previous, QuotaProvider provider, const ProviderSnapshot &snapshot,
                bool visible, const QDateTime &now, const NotificationPreferences &preferences,
                const QLocale &locale = QLocale::system(), const PaceOf &paceOf = {});

} // namespace NotificationRule
