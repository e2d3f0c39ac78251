// SPDX-License-Identifier: MIT
#include "ReadingText.h"

using namespace Qt::StringLiterals;

namespace ReadingText {

// Turns a reading into the short Czech texts of its row and grades a percentage. A percentage wins
// over an amount in value(), and amountLine() adds the amount only when both exist, so the amount
// is not shown twice. Missing data gives nullopt, not an empty text.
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

std::optional<QString> resetLine(const QuotaReading &reading, const QLocale &locale)
{
    if (!reading.resetsAt)
        return std::nullopt;
    const QDateTime local = reading.resetsAt->toLocalTime();
    return u"Obnovení: "_s + locale.toString(local.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// The limits are tested from the lowest up. The level can differ from what the rounded text
// suggests: 10.4 is shown as 10 but is a warning, not critical.
Level level(double percent)
{
    if (percent <= 10)
        return Level::critical;
    if (percent <= 25)
        return Level::warning;
    return Level::normal;
}

} // namespace ReadingText
