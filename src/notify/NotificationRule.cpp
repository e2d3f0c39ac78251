// SPDX-License-Identifier: MIT
#include "NotificationRule.h"

#include "Pace.h"
#include "ReadingText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace NotificationRule {

namespace {

// Compares an account's fresh readings with what is remembered about each and turns the
// differences into at most one notification plus the next state. `decide` copies the previous
// state, then takes each reading's entry through window change, re-arming, crossing, pace and
// return, in that order, because later steps read marks that earlier ones may have cleared. The
// resulting news compete by urgency, then by lower percentage, and the winner's summary gains the
// count of the rest. Nothing is stored or sent here: the caller has to keep the returned state and
// pass it in next time, or the same news is told again.
QString lowBody(const QuotaReading &reading, const std::optional<Pace> &pace, const QDateTime &now)
{
    QStringList lines;
    if (const std::optional<QString> reset = ReadingText::resetLine(reading, now))
        lines << *reset;
    if (pace)
        lines << ReadingText::paceLine(*pace, reading, now).text;
    return lines.join(u'\n');
}

// How bad a piece of news is, worst first: a reading used up, a level reached, a pace that will
// not last, a window available again.
int urgency(const Notification &notification)
{
    switch (notification.kind) {
    case Notification::Kind::low:
        return notification.critical ? 0 : 1;
    case Notification::Kind::runsOut:
        return 2;
    case Notification::Kind::back:
        return 3;
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not ranked.
    return 3;
}

} // namespace

QString stateKey(const Subject &subject, const QString &readingId)
{
    QString account = QuotaProviders::rawValue(subject.provider);
    if (!subject.accountKey.isEmpty())
        account += u'#' + subject.accountKey;
    return account + u'/' + readingId;
}

QString title(const Subject &subject)
{
    const QString provider = QuotaProviders::title(subject.provider);
    // An added account with an empty name falls back to the bare provider title.
    return subject.accountKey.isEmpty() || subject.accountName.isEmpty()
               ? provider
               : provider + u" · "_s + subject.accountName;
}

QString othersLine(const Notification &notification, const QString &readingName, qsizetype others)
{
    QString verb;
    switch (notification.kind) {
    case Notification::Kind::low:
        verb = notification.critical ? u"došly"_s : u"docházejí"_s;
        break;
    case Notification::Kind::runsOut:
        verb = u"nevydrží do obnovení"_s;
        break;
    case Notification::Kind::back:
        verb = u"jsou znovu k dispozici"_s;
        break;
    }
    return readingName + u" a "_s + ReadingText::otherLimits(others) + u' ' + verb + u'.';
}

std::optional<Notification> told(const QList<News> &news)
{
    const News *worst = nullptr;
    for (const News &candidate : news) {
        const int rank = urgency(candidate.notification);
        if (!worst || rank < urgency(worst->notification) ||
            (rank == urgency(worst->notification) && candidate.percent < worst->percent))
            worst = &candidate;
    }
    if (!worst)
        return std::nullopt;
    Notification notification = worst->notification;
    // The verb of the worst is said only of the readings in the same state; the others are counted.
    const auto sameState = [worst](const News &other) {
        return other.notification.kind == worst->notification.kind &&
               other.notification.critical == worst->notification.critical;
    };
    const qsizetype alike = std::count_if(news.begin(), news.end(), sameState) - 1;
    const qsizetype unlike = news.size() - 1 - alike;
    QStringList lines;
    // In the body, ahead of the details: the title stays short, with its number first.
    if (alike > 0)
        lines << othersLine(notification, worst->readingName, alike);
    if (unlike > 0)
        lines << u"Další upozornění: "_s + QString::number(unlike) + u'.';
    if (!notification.body.isEmpty())
        lines << notification.body;
    notification.body = lines.join(u'\n');
    return notification;
}

Decision decide(const NotificationState &previous, const Subject &subject, const ProviderSnapshot &snapshot,
                bool visible, const QDateTime &now, const NotificationPreferences &preferences,
                const QLocale &, const PaceOf &paceOf)
{
    Decision decision{{}, previous};
    if (!visible || snapshot.error || !snapshot.observedAt || preferences.levels.isEmpty())
        return decision;
    const QDateTime &observedAt = *snapshot.observedAt;
    const bool fresh = observedAt.secsTo(now) <= freshForSeconds;
    const int highest = *std::max_element(preferences.levels.begin(), preferences.levels.end());
    const int lowest = *std::min_element(preferences.levels.begin(), preferences.levels.end());
    const QString name = title(subject);

    for (const QuotaReading &reading : snapshot.readings) {
        if (!fresh || !reading.remainingPercent || !std::isfinite(*reading.remainingPercent))
            continue;
        const double percent = *reading.remainingPercent;
        const QString key = stateKey(subject, reading.id);
        NotificationState::Reading memory = decision.state.readings.value(key);
        memory.seenAt = observedAt;

        // The window keeps the reset it was first seen with. Compared as instants: rounding would
        // split a reset jittering by seconds across a boundary.
        if (reading.resetsAt && (!memory.resetsAt || std::abs(memory.resetsAt->msecsTo(*reading.resetsAt)) >
                                                         sameWindowSeconds * 1000)) {
            if (memory.resetsAt) {
                memory.firedLevels.clear();
                memory.runsOutFired = false;
            }
            memory.resetsAt = reading.resetsAt;
        }

        const bool back = memory.awaitingBack && percent > highest + rearmMargin;

        // Levels no longer in the list are dropped; a level re-arms well above it.
        memory.firedLevels.removeIf(
            [&](int level) { return !preferences.levels.contains(level) || percent > level + rearmMargin; });
        std::optional<int> crossed;
        for (int level : preferences.levels) {
            if (percent <= level && !memory.firedLevels.contains(level)) {
                memory.firedLevels.append(level);
                crossed = std::min(crossed.value_or(level), level);
            }
        }

        const std::optional<Pace> pace = paceOf ? paceOf(reading) : PaceRule::pace(reading, observedAt, now);
        const bool runsOut = pace && pace->state == Pace::State::runsOut && !memory.runsOutFired;
        if (runsOut)
            memory.runsOutFired = true;

        const QString number = ReadingText::number(percent);
        const bool critical = percent <= 0;
        std::optional<Notification> news;
        // The state and its number first, the reading last: servers cut long titles at the end.
        const auto headline = [&](const QString &state) -> QString {
            return name + u": "_s + state + u" · "_s + reading.name;
        };
        // The low notification carries the pace line, so it stands for both.
        if (crossed && preferences.low)
            news = Notification{key, Notification::Kind::low, headline(u"zbývá "_s + number + u" %"_s),
                                lowBody(reading, pace, now), critical};
        else if (runsOut && preferences.runsOut)
            news = Notification{key, Notification::Kind::runsOut, headline(u"nevydrží do obnovení"_s),
                                ReadingText::paceLine(*pace, reading, now).text + u'.', critical};
        else if (back && preferences.back)
            news = Notification{key, Notification::Kind::back, headline(u"je znovu k dispozici"_s),
                                u"Zbývá "_s + number + u" %."_s, critical};
        // A window available again that gave way to more urgent news is told next time.
        if (back && (!news || news->kind == Notification::Kind::back || !preferences.back))
            memory.awaitingBack = false;
        if (memory.firedLevels.contains(lowest) || percent <= 0)
            memory.awaitingBack = true;
        decision.state.readings.insert(key, memory);

        if (news)
            decision.news.append({*news, reading.name, percent});
    }

    decision.state.readings.removeIf(
        [&](const std::pair<const QString &, NotificationState::Reading &> &entry) {
            return entry.second.seenAt.secsTo(now) > forgetAfterSeconds;
        });
    return decision;
}

} // namespace NotificationRule
