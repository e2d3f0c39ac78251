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

QString lowBody(const QuotaReading &reading, const std::optional<Pace> &pace, const QDateTime &now)
{
    QStringList lines;
    if (const std::optional<QString> reset = ReadingText::resetLine(reading, now))
        lines << *reset;
    if (pace)
        lines << ReadingText::paceLine(*pace, reading, now).text;
    return lines.join(u'\n');
}

} // namespace

Decision decide(const NotificationState &previous, QuotaProvider provider, const ProviderSnapshot &snapshot,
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
    const QString providerName = QuotaProviders::title(provider);

    for (const QuotaReading &reading : snapshot.readings) {
        if (!fresh || !reading.remainingPercent || !std::isfinite(*reading.remainingPercent))
            continue;
        const double percent = *reading.remainingPercent;
        const QString key = QuotaProviders::rawValue(provider) + u'/' + reading.id;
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
        if (back)
            memory.awaitingBack = false;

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
        if (memory.firedLevels.contains(lowest) || percent <= 0)
            memory.awaitingBack = true;

        const std::optional<Pace> pace = paceOf ? paceOf(reading) : PaceRule::pace(reading, observedAt, now);
        const bool runsOut = pace && pace->state == Pace::State::runsOut && !memory.runsOutFired;
        if (runsOut)
            memory.runsOutFired = true;

        const QString number = ReadingText::number(percent);
        const bool critical = percent <= 0;
        if (back && preferences.back)
            decision.notifications.append({key, Notification::Kind::back,
                                           providerName + u": "_s + reading.name + u" je znovu k dispozici"_s,
                                           u"Zbývá "_s + number + u" %."_s, critical});
        // The low notification carries the pace line, so it stands for both.
        const bool low = crossed && preferences.low;
        if (low)
            decision.notifications.append(
                {key, Notification::Kind::low,
                 providerName + u": "_s + reading.name + u" — zbývá "_s + number + u" %"_s,
                 lowBody(reading, pace, now), critical});
        if (runsOut && preferences.runsOut && !low)
            decision.notifications.append({key, Notification::Kind::runsOut,
                                           providerName + u": "_s + reading.name + u" nevydrží do obnovení"_s,
                                           ReadingText::paceLine(*pace, reading, now).text + u'.', critical});
        decision.state.readings.insert(key, memory);
    }

    decision.state.readings.removeIf(
        [&](const std::pair<const QString &, NotificationState::Reading &> &entry) {
            return entry.second.seenAt.secsTo(now) > forgetAfterSeconds;
        });
    return decision;
}

} // namespace NotificationRule
