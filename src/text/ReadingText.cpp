// SPDX-License-Identifier: MIT
#include "ReadingText.h"

#include "DateText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ReadingText {

QString number(double value)
{
    return QString::asprintf("%.0f", value);
}

QStringView plural(qint64 count, QStringView one, QStringView few, QStringView many)
{
    if (count == 1)
        return one;
    return count >= 2 && count <= 4 ? few : many;
}

QString otherLimits(qint64 count)
{
    return QString::number(count) + u' ' + plural(count, u"další limit", u"další limity", u"dalších limitů");
}

std::optional<QString> value(const QuotaReading &reading)
{
    // A percentage wins over an amount; when a reading has both, the amount is left to amountLine.
    if (reading.remainingPercent)
        return number(*reading.remainingPercent) + u" % zbývá"_s;
    if (reading.remainingAmount)
        return number(*reading.remainingAmount) + u" zbývá"_s;
    return std::nullopt;
}

std::optional<QString> amountLine(const QuotaReading &reading)
{
    if (!reading.remainingPercent || !reading.remainingAmount)
        return std::nullopt;
    // The number as shown decides the form, so a rounded 1.4 reads "1 jednotka".
    const QString amount = number(*reading.remainingAmount);
    bool whole = false;
    // The conversion fails for text that is no whole number in range, such as that of an infinite
    // value. The form then falls back to 0, which picks "Zbývá" and "jednotek".
    const qint64 count = amount.toLongLong(&whole);
    const qint64 form = whole ? count : 0;
    // The verb agrees too: "Zbývají 2 jednotky", beside "Zbývá 1 jednotka" and "Zbývá 5 jednotek".
    return plural(form, u"Zbývá"_s, u"Zbývají"_s, u"Zbývá"_s) + u' ' + amount + u' ' +
           plural(form, u"jednotka", u"jednotky", u"jednotek");
}

std::optional<QString> resetLine(const QuotaReading &reading, const QDateTime &now)
{
    if (!reading.resetsAt)
        return std::nullopt;
    return u"Obnovení: "_s + DateText::moment(*reading.resetsAt, now);
}

Level level(double percent)
{
    // Since the value is not rounded, 10.4 is a warning although `number` shows it as 10. A NaN
    // fails both comparisons and comes out as normal.
    if (percent <= 10)
        return Level::critical;
    if (percent <= 25)
        return Level::warning;
    return Level::normal;
}

QString duration(qint64 seconds)
{
    // A moment already past counts as zero, so it reads "méně než minutu" and not a negative span.
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    if (minutes < 1)
        return u"méně než minutu"_s;
    if (minutes < 60)
        return QString::number(minutes) + u" min"_s;
    // Hours run up to two full days: 2879 minutes are "47 h 59 min", 2880 are "2 d".
    if (minutes < 48 * 60) {
        const QString hours = QString::number(minutes / 60) + u" h"_s;
        return minutes % 60 == 0 ? hours : hours + u' ' + QString::number(minutes % 60) + u" min"_s;
    }
    // From here on leftover minutes are dropped: 4563 minutes are 76 hours, shown as "3 d 4 h".
    const qint64 hours = minutes / 60;
    const QString days = QString::number(hours / 24) + u" d"_s;
    return hours % 24 == 0 ? days : days + u' ' + QString::number(hours % 24) + u" h"_s;
}

PaceLine paceLine(const Pace &pace, const QuotaReading &reading, const QDateTime &now)
{
    // A reading without a reset time takes the shortest wording, "méně než minutu", so the
    // sentence stays complete.
    const QString untilReset = reading.resetsAt ? duration(now.secsTo(*reading.resetsAt)) : duration(0);
    switch (pace.state) {
    case Pace::State::exhausted:
        return {u"Vyčerpáno · obnovení za "_s + untilReset, Tone::critical};
    case Pace::State::runsOut: {
        // A missing projection is likewise treated as zero seconds ahead.
        const qint64 untilEmpty = pace.projectedExhaustionAt ? now.secsTo(*pace.projectedExhaustionAt) : 0;
        return {u"Při tomto tempu dojde za "_s + duration(untilEmpty) + u", obnovení za "_s + untilReset,
                Tone::warning};
    }
    case Pace::State::lasts:
        break;
    }
    return {u"Vydrží do obnovení"_s, Tone::secondary};
}

QString readingTitle(QuotaProvider provider, const QString &accountName, const QString &readingName)
{
    const QString title = QuotaProviders::title(provider);
    const QString separator = u" · "_s;
    QString reading = readingName;
    const qsizetype first = readingName.indexOf(separator);
    // The first part is compared with whole words of the title, so "Codex" matches in "OpenAI
    // Codex" but a fragment of a word would not. A name with no separator, or one that begins with
    // it, is kept as it is.
    if (first > 0 && title.split(u' ').contains(readingName.left(first)))
        reading = readingName.mid(first + separator.size());
    return title + (accountName.isEmpty() ? QString() : separator + accountName) + separator + reading;
}

std::optional<QString> paceTooltipLine(QuotaProvider provider, const QString &accountName,
                                       const QuotaReading &reading, const Pace &pace, const QDateTime &now)
{
    // Both conditions are needed: the state alone does not guarantee a projected time, which is
    // dereferenced below.
    if (pace.state != Pace::State::runsOut || !pace.projectedExhaustionAt)
        return std::nullopt;
    const QDateTime at = pace.projectedExhaustionAt->toLocalTime();
    const QString time = DateText::timeOfDay(at);
    // The date is left out only when the quota runs out on today's local date; otherwise the line
    // reads like "dojde 20. 12. 2026 v 14:20".
    const QString day =
        at.date() == now.toLocalTime().date() ? QString() : DateText::fullDate(at.date()) + u' ';
    const QString when = day + u"v "_s + time;
    return readingTitle(provider, accountName, reading.name) + u": dojde "_s + when;
}

} // namespace ReadingText
