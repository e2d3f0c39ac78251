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
#include <optional>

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
// The line that counts the others of the same refresh, its verb agreeing with the plural subject:
// "5 h a 1 další limit jsou znovu k dispozici.", "5 h a 5 dalších limitů docházejí."
QString othersLine(const Notification &notification, const QString &readingName, qsizetype others);

// One reading's news, before the worst of the refresh is chosen.
struct News {
    Notification notification;
    QString readingName;
    double percent = 0;
};

struct Decision {
    QList<News> news;
    NotificationState state;
};

// What a refresh tells of all its news, over every account: the worst alone, counting the others,
// or nothing.
std::optional<Notification> told(const QList<News> &news);

// How a reading's pace is judged; the store's also knows the rate of its recent history.
using PaceOf = std::function<std::optional<Pace>(const QuotaReading &reading)>;

// `snapshot` is the account's after a refresh; one that carries an error changes nothing. Without
// `paceOf`, the pace is that of the window's average use. Every piece of news counts as told, though
// `told` picks one; a reading with two pieces of news has the more urgent and keeps the other for the
// next refresh.
Decision decide(const NotificationState &previous, const Subject &subject, const ProviderSnapshot &snapshot,
                bool visible, const QDateTime &now, const NotificationPreferences &preferences,
                const QLocale &locale = QLocale::system(), const PaceOf &paceOf = {});

} // namespace NotificationRule
