// SPDX-License-Identifier: MIT
#include "DateText.h"

#include "ReadingText.h"

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace DateText {

// The hour is left unpadded while the minute is filled to two digits, so five past nine reads
// "9:05".
QString timeOfDay(const QDateTime &instant)
{
    const QTime time = instant.toLocalTime().time();
    return QString::number(time.hour()) + u':' + QString::number(time.minute()).rightJustified(2, u'0');
}

QString shortDate(QDate date, QDate today)
{
    // The month carries its own full stop, so the year can follow after a plain space.
    const QString dayAndMonth = QString::number(date.day()) + u". "_s + QString::number(date.month()) + u'.';
    return date.year() == today.year() ? dayAndMonth : dayAndMonth + u' ' + QString::number(date.year());
}

QString fullDate(QDate date)
{
    return QString::number(date.day()) + u". "_s + QString::number(date.month()) + u". "_s +
           QString::number(date.year());
}

QString weekday(int dayOfWeek)
{
    static const QString names[] = {u"po"_s, u"út"_s, u"st"_s, u"čt"_s, u"pá"_s, u"so"_s, u"ne"_s};
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? names[dayOfWeek - 1] : QString();
}

QString moment(const QDateTime &instant, const QDateTime &now)
{
    // Both instants become local dates first, so the distance counts calendar days, not spans of
    // 24 hours: at 23:50 a reset at 0:10 is already "zítra".
    const QDate day = instant.toLocalTime().date(), today = now.toLocalTime().date();
    const qint64 ahead = today.daysTo(day);
    const QString time = timeOfDay(instant);
    if (ahead == 0)
        return u"dnes "_s + time;
    if (ahead == 1)
        return u"zítra "_s + time;
    if (ahead == -1)
        return u"včera "_s + time;
    // Six days is the limit because the seventh falls on today's weekday again and its name would
    // be ambiguous. Days before yesterday are negative here and fall through to the date.
    if (ahead > 1 && ahead <= 6)
        return weekday(day.dayOfWeek()) + u' ' + time;
    return shortDate(day, today) + u' ' + time;
}

QString shortAgo(const QDateTime &instant, const QDateTime &now)
{
    // An instant later than `now` is clamped to zero and reads "před 0 s".
    const qint64 seconds = std::max<qint64>(0, instant.secsTo(now));
    if (seconds < 60)
        return u"před %1 s"_s.arg(seconds);
    if (seconds < 3600)
        return u"před %1 min"_s.arg(seconds / 60);
    // Dates matter only from an hour on, so a moment 20 minutes back across midnight still reads
    // "před 20 min".
    const QDate day = instant.toLocalTime().date(), today = now.toLocalTime().date();
    if (day == today)
        return timeOfDay(instant);
    if (day.daysTo(today) == 1)
        return u"včera "_s + timeOfDay(instant);
    return shortDate(day, today) + u' ' + timeOfDay(instant);
}

QString ago(qint64 seconds)
{
    // The largest whole unit, in the words of the Czech long style: the instrumental case for the past,
    // the accusative for the future, and the named days and neighbouring weeks, months and years.
    struct Unit {
        qint64 seconds;
        QStringView last, next, before, fewAhead, manyAhead;
        QStringView dayBefore = {}, dayAfter = {};
    };
    // The order, largest unit first, is what the search relies on. Months and years have fixed
    // lengths of 30 and 365 days, and the row for one second matches whatever the others leave.
    static constexpr Unit units[] = {
        {365 * 86400, u"minulý rok", u"příští rok", u"lety", u"roky", u"let"},
        {30 * 86400, u"minulý měsíc", u"příští měsíc", u"měsíci", u"měsíce", u"měsíců"},
        {7 * 86400, u"minulý týden", u"příští týden", u"týdny", u"týdny", u"týdnů"},
        {86400, u"včera", u"zítra", u"dny", u"dny", u"dní", u"předevčírem", u"pozítří"},
        {3600, u"před 1 hodinou", u"za 1 hodinu", u"hodinami", u"hodiny", u"hodin"},
        {60, u"před 1 minutou", u"za 1 minutu", u"minutami", u"minuty", u"minut"},
        {1, u"před 1 sekundou", u"za 1 sekundu", u"sekundami", u"sekundy", u"sekund"},
    };
    const qint64 magnitude = std::llabs(seconds);
    if (magnitude == 0)
        return u"nyní"_s;
    // The result is dereferenced at once, which needs a magnitude of at least 1; zero has returned
    // above.
    const Unit &unit = *std::find_if(std::begin(units), std::end(units),
                                     [&](const Unit &u) { return magnitude >= u.seconds; });
    // Division drops the remainder: 13 days make one whole week and read "minulý týden".
    const qint64 amount = magnitude / unit.seconds;
    const bool past = seconds > 0;
    if (amount == 1)
        return (past ? unit.last : unit.next).toString();
    // Only the row for days fills these two names, so two weeks still read "před 2 týdny".
    if (amount == 2 && !unit.dayBefore.isEmpty())
        return (past ? unit.dayBefore : unit.dayAfter).toString();
    // Thousands are set apart by no-break spaces, as the Czech number format groups them.
    QString number = QString::number(amount);
    // Working from the right keeps the positions still to come valid: 1234567 gets its spaces at 4
    // and then at 1.
    for (qsizetype at = number.size() - 3; at > 0; at -= 3)
        number.insert(at, QChar(0x00A0));
    if (past)
        return u"před "_s + number + u' ' + unit.before;
    // The past needs one form for every amount, but the future changes at five: "za 4 dny", "za 5
    // dní".
    return u"za "_s + number + u' ' + (amount <= 4 ? unit.fewAhead : unit.manyAhead);
}

QString days(qint64 count)
{
    return QString::number(count) + u' ' + ReadingText::plural(count, u"den", u"dny", u"dní");
}

} // namespace DateText
