// SPDX-License-Identifier: MIT
#include "ReadingText.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace ReadingText {

QString number(double value)
{
    return QString::asprintf("%.0f", value);
}

std::optional<QString> value(const QuotaReading &reading)
{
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
    return u"Zbývá "_s + number(*reading.remainingAmount) + u" jednotek"_s;
}

QString abbreviatedDate(const QDateTime &instant, const QLocale &locale)
{
    const QDate date = instant.toLocalTime().date();
    // Building a formatter loads the locale's data; keep one per thread for the last locale asked.
    thread_local QString cachedLocale;
    thread_local std::unique_ptr<icu::SimpleDateFormat> formatter;
    if (!formatter || cachedLocale != locale.name()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale(locale.name().toUtf8().constData());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        icu::UnicodeString pattern;
        if (U_SUCCESS(status))
            pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMd"), status);
        formatter =
            U_SUCCESS(status) ? std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status) : nullptr;
        if (U_FAILURE(status))
            formatter.reset();
        else
            // The date is already local; format it as a calendar day, free of ICU's own time zone.
            formatter->setTimeZone(*icu::TimeZone::getGMT());
        cachedLocale = locale.name();
    }
    if (!formatter)
        return locale.toString(date, QLocale::ShortFormat);
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    icu::UnicodeString text;
    formatter->format(UDate(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

std::optional<QString> resetLine(const QuotaReading &reading, const QLocale &locale)
{
    if (!reading.resetsAt)
        return std::nullopt;
    return u"Obnovení: "_s + abbreviatedDate(*reading.resetsAt, locale) + u' ' +
           locale.toString(reading.resetsAt->toLocalTime().time(), QLocale::ShortFormat);
}

Level level(double percent)
{
    if (percent <= 10)
        return Level::critical;
    if (percent <= 25)
        return Level::warning;
    return Level::normal;
}

QString duration(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    if (minutes < 1)
        return u"méně než minutu"_s;
    if (minutes < 60)
        return QString::number(minutes) + u" min"_s;
    if (minutes < 48 * 60) {
        const QString hours = QString::number(minutes / 60) + u" h"_s;
        return minutes % 60 == 0 ? hours : hours + u' ' + QString::number(minutes % 60) + u" min"_s;
    }
    const qint64 hours = minutes / 60;
    const QString days = QString::number(hours / 24) + u" d"_s;
    return hours % 24 == 0 ? days : days + u' ' + QString::number(hours % 24) + u" h"_s;
}

PaceLine paceLine(const Pace &pace, const QuotaReading &reading, const QDateTime &now)
{
    const QString untilReset = reading.resetsAt ? duration(now.secsTo(*reading.resetsAt)) : duration(0);
    switch (pace.state) {
    case Pace::State::exhausted:
        return {u"Vyčerpáno · obnovení za "_s + untilReset, Tone::critical};
    case Pace::State::runsOut: {
        const qint64 untilEmpty = pace.projectedExhaustionAt ? now.secsTo(*pace.projectedExhaustionAt) : 0;
        return {u"Při tomto tempu dojde za "_s + duration(untilEmpty) + u", obnovení za "_s + untilReset,
                Tone::warning};
    }
    case Pace::State::lasts:
        break;
    }
    return {u"Vydrží do obnovení"_s, Tone::secondary};
}

std::optional<QString> paceTooltipLine(const QString &providerName, const QuotaReading &reading,
                                       const Pace &pace, const QDateTime &now, const QLocale &locale)
{
    if (pace.state != Pace::State::runsOut || !pace.projectedExhaustionAt)
        return std::nullopt;
    const QDateTime at = pace.projectedExhaustionAt->toLocalTime();
    const QString time = locale.toString(at.time(), QLocale::ShortFormat);
    const QString day =
        at.date() == now.toLocalTime().date() ? QString() : abbreviatedDate(at, locale) + u' ';
    const QString when = day + u"v "_s + time;
    return providerName + u" · "_s + reading.name + u": dojde "_s + when;
}

} // namespace ReadingText
