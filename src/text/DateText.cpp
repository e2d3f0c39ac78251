// SPDX-License-Identifier: MIT
#include "DateText.h"

#include "ReadingText.h"

#include <QHash>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace DateText {

QString timeOfDay(const QDateTime &instant)
{
    const QTime time = instant.toLocalTime().time();
    return QString::number(time.hour()) + u':' + QString::number(time.minute()).rightJustified(2, u'0');
}

QString shortDate(QDate date, QDate today)
{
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
    const QDate day = instant.toLocalTime().date(), today = now.toLocalTime().date();
    const qint64 ahead = today.daysTo(day);
    const QString time = timeOfDay(instant);
    if (ahead == 0)
        return u"dnes "_s + time;
    if (ahead == 1)
        return u"zítra "_s + time;
    if (ahead == -1)
        return u"včera "_s + time;
    if (ahead > 1 && ahead <= 6)
        return weekday(day.dayOfWeek()) + u' ' + time;
    return shortDate(day, today) + u' ' + time;
}

QString shortAgo(const QDateTime &instant, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(0, instant.secsTo(now));
    if (seconds < 60)
        return u"před %1 s"_s.arg(seconds);
    if (seconds < 3600)
        return u"před %1 min"_s.arg(seconds / 60);
    const QDate day = instant.toLocalTime().date(), today = now.toLocalTime().date();
    if (day == today)
        return timeOfDay(instant);
    if (day.daysTo(today) == 1)
        return u"včera "_s + timeOfDay(instant);
    return shortDate(day, today) + u' ' + timeOfDay(instant);
}

QString ago(qint64 seconds)
{
    // The largest whole unit, as a relative-time formatter picks it.
    struct Step {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH}, {7 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},        {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
    };
    const qint64 magnitude = std::llabs(seconds);
    double amount = double(magnitude);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        if (magnitude >= step.seconds) {
            amount = double(magnitude / step.seconds);
            unit = step.unit;
            break;
        }
    }
    // Formatting costs tens of microseconds and each card asks every second for texts it had.
    thread_local QHash<quint64, QString> made;
    const quint64 key = quint64(amount) << 8 | quint64(unit) << 1 | (seconds >= 0 ? 1 : 0);
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    if (made.size() >= 256)
        made.clear();
    // Building a formatter loads the locale's data: one per thread, always Czech.
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale("cs", "CZ"), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    if (formatter)
        formatter->format(seconds >= 0 ? -amount : amount, unit, text, status);
    if (!formatter || U_FAILURE(status))
        return u"před %1 s"_s.arg(seconds);
    return made[key] = QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString days(qint64 count)
{
    return QString::number(count) + u' ' + ReadingText::plural(count, u"den", u"dny", u"dní");
}

} // namespace DateText
