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

// Whose readings these are: a provider's account, the default one (key "", no name) unless named.
struct Subject {
    Subject(QuotaProvider provider, QString accountKey = {}, QString accountName = {})
        : provider(provider), accountKey(std::move(accountKey)), accountName(std::move(accountName))
    {
    }

    QuotaProvider provider;
    QString accountKey;
    QString accountName;
};

// A reading's key in the state: "codex/codex-primary" for the default account, as before there were
// others, and "codex#1a2b3c4d/codex-primary" for an added one.
QString stateKey(const Subject &subject, const QString &readingId);
// "OpenAI Codex", or "OpenAI Codex · Práce" for an added account.
QString title(const Subject &subject);
// What one notification says about the others of the same refresh: "a 2 další", "a 5 dalších".
QString othersText(qsizetype count);

struct Decision {
    QList<Notification> notifications;
    NotificationState state;
};

// How a reading's pace is judged; the store's also knows the rate of its recent history.
using PaceOf = std::function<std::optional<Pace>(const QuotaReading &reading)>;

// `snapshot` is the account's after a refresh; one that carries an error changes nothing. Without
// `paceOf`, the pace is that of the window's average use. One refresh tells at most one thing: the
// worst news of its readings, naming how many more there are, and each of them counts as told; a
// reading with two pieces of news tells the more urgent and keeps the other for the next refresh.
Decision decide(const NotificationState &previous, const Subject &subject, const ProviderSnapshot &snapshot,
                bool visible, const QDateTime &now, const NotificationPreferences &preferences,
                const QLocale &locale = QLocale::system(), const PaceOf &paceOf = {});

} // namespace NotificationRule
